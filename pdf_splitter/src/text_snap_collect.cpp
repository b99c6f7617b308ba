// Snapper stages: the figure's drawings and pictures inside the walls, then the
// labels next to them.
#include "text_snap_stages.h"

#include <algorithm>
#include <exception>

namespace ee::snap {

PdfRect union_of(const std::vector<PdfRect>& rs) {
  PdfRect u = rs.front();
  for (const PdfRect& r : rs) {
    u.x0 = std::min(u.x0, r.x0);
    u.y0 = std::min(u.y0, r.y0);
    u.x1 = std::max(u.x1, r.x1);
    u.y1 = std::max(u.y1, r.y1);
  }
  return u;
}

std::vector<PdfRect> collect_parts(const PdfPage& page, const Frame& f, const std::vector<PdfRect>& drawings,
                                   const Walls& walls, double min_hard_x0) {
  const PdfRect roi = walls.region();
  auto collectable = [&](const PdfRect& r) {
    return r.intersects(roi) && walls.holds(r, 1.5) && r.x1 >= f.gx0 - 35.0 && r.x0 <= f.gx1 + 25.0 &&
           r.x0 >= min_hard_x0 - 1.0;
  };

  std::vector<PdfRect> collected;
  for (PdfRect r : drawings) {
    // Hairlines get a 1 pt extent so that they can meet the region.
    if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
    if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
    if (r.height() >= 0.4 * f.ph && r.width() <= 3.0) continue;       // column divider
    if (r.width() >= 0.95 * f.col_w && r.height() <= 2.5) continue;   // column-wide rule
    if (r.width() >= 0.95 * f.col_w && r.height() >= 120.0) continue; // column-wide frame
    if (collectable(r)) collected.push_back(r);
  }
  try {
    for (const ImagePlacement& im : page.image_placements())
      if (collectable(im.bbox)) collected.push_back(im.bbox);
  } catch (const std::exception&) {
    // Image placements are a help, not a need: a page whose images cannot be
    // listed is snapped from its drawings alone.
  }
  return collected;
}

PdfRect absorb_labels(const std::vector<PdfRect>& parts, const std::vector<LabelWord>& labels, const Walls& walls,
                      const TextSnapOptions& o) {
  const PdfRect roi = walls.region();
  std::vector<PdfRect> absorbed{union_of(parts)};
  std::vector<const LabelWord*> candidates;
  for (const LabelWord& w : labels)
    if (roi.contains(w.r) || roi.intersects(w.r)) candidates.push_back(&w);
  // Pass by pass, so that a chain of labels is taken whole; the box does not
  // grow within a pass.
  for (bool grew = true; grew && !candidates.empty();) {
    grew = false;
    const PdfRect cur = union_of(absorbed);
    std::vector<const LabelWord*> remaining;
    for (const LabelWord* w : candidates) {
      const PdfRect& r = w->r;
      const bool near = cur.x0 - o.label_reach_x_pt <= r.x1 && r.x0 <= cur.x1 + o.label_reach_x_pt &&
                        cur.y0 - o.label_reach_y_pt <= r.y1 && r.y0 <= cur.y1 + o.label_reach_y_pt;
      if (near && walls.holds(r, 1.0)) {
        absorbed.push_back(r);
        grew = true;
      } else {
        remaining.push_back(w);
      }
    }
    candidates = std::move(remaining);
  }
  return union_of(absorbed);
}

}  // namespace ee::snap
