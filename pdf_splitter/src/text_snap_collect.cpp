// Snapper stages: the figure's drawings and pictures inside the walls, then the
// labels next to them.
#include "text_snap_stages.h"

#include "common/text.h"

#include <algorithm>
#include <exception>
#include <optional>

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

bool is_panel_tag(const std::string& t) {
  return utf8_length(t) == 3 && t.front() == '(' && t.back() == ')';
}

double share_inside(const PdfRect& r, const PdfRect& in) {
  const double area = r.width() * r.height();
  if (area <= 0) return 0.0;
  const double ix = std::max(0.0, std::min(r.x1, in.x1) - std::max(r.x0, in.x0));
  const double iy = std::max(0.0, std::min(r.y1, in.y1) - std::max(r.y0, in.y0));
  return ix * iy / area;
}

Collected collect_parts(const Frame& f, const std::vector<PdfRect>& drawings, const std::vector<PdfRect>& pictures,
                        const Walls& walls, const HardLimits& limits, const std::optional<PdfRect>& table,
                        const std::vector<PdfRect>& foreign, const TextSnapOptions& o) {
  const PdfRect roi = walls.region();
  const PdfRect rough(f.gx0, f.gy0, f.gx1, f.gy1);
  auto collectable = [&](const PdfRect& r) {
    return r.intersects(roi) && walls.holds(r, 1.5) && r.x1 >= f.gx0 - 35.0 && r.x0 <= f.gx1 + 25.0 &&
           r.y1 >= f.gy0 - o.reach_y_pt && r.y0 <= f.gy1 + o.reach_y_pt && r.x0 >= limits.x0 - 1.0 &&
           r.x1 <= limits.x1 + 1.0;
  };

  Collected c;
  for (PdfRect r : drawings) {
    // Hairlines get a 1 pt extent so that they can meet the region.
    if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
    if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
    if (r.height() >= 0.4 * f.ph && r.width() <= 3.0) continue;       // column divider
    if (r.width() >= 0.95 * f.col_w && r.height() <= 2.5) continue;   // column-wide rule
    if (r.width() >= 0.95 * f.col_w && r.height() >= 120.0) continue; // column-wide frame
    if (!collectable(r)) continue;
    if (std::any_of(foreign.begin(), foreign.end(), [&](const PdfRect& g) {
          return PdfRect(g.x0 - 1.0, g.y0 - 1.0, g.x1 + 1.0, g.y1 + 1.0).contains(r);
        }))
      continue;
    // Beside a table found whole, only what the rough box itself takes in
    // joins it: the rules of a frame or a box next to the table do not.
    if (table && !table->contains(r) && share_inside(r, rough) < o.picture_share) continue;
    c.parts.push_back(r);
  }
  // A picture beside the rough box, touching it only at its edge, is a
  // neighbour; one mostly inside it is the figure, whole, whatever the walls
  // cut through.
  for (const PdfRect& p : pictures) {
    const double share = share_inside(p, rough);
    if (share >= o.whole_picture_share) {
      c.parts.push_back(p);
      c.whole_pictures.push_back(p);
    } else if (share >= o.picture_share && collectable(p)) {
      c.parts.push_back(p);
    }
  }
  return c;
}

PictureHold hold_pictures(const Walls& walls, const std::vector<PdfRect>& whole_pictures,
                          const std::vector<LabelWord>& labels, const std::vector<Word>& words,
                          const TextSnapOptions& o) {
  PictureHold h{walls, {}};
  Walls& w = h.walls;
  auto take = [&](const PdfRect& r) {
    w.left = std::min(w.left, r.x0 - o.margin_x_pt);
    w.right = std::max(w.right, r.x1 + o.margin_x_pt);
    w.top = std::min(w.top, r.y0 - o.margin_y_pt);
    w.bot = std::max(w.bot, r.y1 + o.margin_y_pt);
  };
  for (const PdfRect& p : whole_pictures) {
    take(p);
    // Its axis titles and captions stand against it, across the same walls;
    // a panel tag ("(가)") level with it a little further off.
    const double d = o.against_picture_pt;
    for (const LabelWord& l : labels) {
      if (l.in_text) continue;
      const bool level = l.r.y0 < p.y1 && l.r.y1 > p.y0;
      const bool beside = level && l.r.x1 >= p.x0 - d && l.r.x0 <= p.x1 + d;
      const bool over = l.r.x0 < p.x1 && l.r.x1 > p.x0 && l.r.y1 >= p.y0 - d && l.r.y0 <= p.y1 + d;
      const double cy = (l.r.y0 + l.r.y1) / 2.0;
      const bool tag = is_panel_tag(l.t) && cy > p.y0 && cy < p.y1 && l.r.x1 >= p.x0 - o.panel_tag_reach_pt &&
                       l.r.x0 <= p.x1 + o.panel_tag_reach_pt;
      if (!(beside || over || tag)) continue;
      take(l.r);
      h.labels.push_back(l.r);
    }
    for (const PdfRect& l : bracketed_lines_next_to(p, words)) {
      take(l);
      h.labels.push_back(l);
    }
  }
  return h;
}

PdfRect keep_margins_clear(const PdfRect& box, const PdfRect& ext, const std::vector<PdfRect>& drawings,
                           const std::vector<PdfRect>& pictures, const std::vector<PdfRect>& parts) {
  PdfRect b = box;
  auto clear_of = [&](PdfRect r) {
    if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
    if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
    if (!r.intersects(b) || r.intersects(ext)) return;
    if (std::find(parts.begin(), parts.end(), r) != parts.end()) return;
    if (r.y1 <= ext.y0) {
      b.y0 = std::max(b.y0, r.y1);
    } else if (r.y0 >= ext.y1) {
      b.y1 = std::min(b.y1, r.y0);
    } else if (r.x1 <= ext.x0) {
      b.x0 = std::max(b.x0, r.x1);
    } else if (r.x0 >= ext.x1) {
      b.x1 = std::min(b.x1, r.x0);
    }
  };
  for (const PdfRect& r : drawings) clear_of(r);
  for (const PdfRect& r : pictures) clear_of(r);
  return b;
}

PdfRect keep_crop_margin_clear(const PdfRect& box, const PdfRect& ext, const std::vector<PdfRect>& things,
                              double margin) {
  // A word's box may start right at its ink (small type): a point of paper
  // is kept before it, so that no anti-aliased row of it is rendered.
  const double m = margin + 1.0;
  PdfRect b = box;
  for (PdfRect r : things) {
    if (r.width() <= 0.1) r = PdfRect(r.x0 - 0.5, r.y0, r.x0 + 0.5, r.y1);
    if (r.height() <= 0.1) r = PdfRect(r.x0, r.y0 - 0.5, r.x1, r.y0 + 0.5);
    const PdfRect reach(b.x0 - m, b.y0, b.x1 + m, b.y1 + m);
    if (!r.intersects(reach) || r.intersects(ext)) continue;
    // Above, the crop adds nothing; elsewhere the box gives way, never past
    // the item itself.
    if (r.y1 <= ext.y0) continue;
    if (r.y0 >= ext.y1) b.y1 = std::max(ext.y1, std::min(b.y1, r.y0 - m));
    else if (r.x1 <= ext.x0) b.x0 = std::min(ext.x0, std::max(b.x0, r.x1 + m));
    else if (r.x0 >= ext.x1) b.x1 = std::max(ext.x1, std::min(b.x1, r.x0 - m));
  }
  return b;
}

PdfRect absorb_labels(const std::vector<PdfRect>& parts, const std::vector<LabelWord>& labels, const Walls& walls,
                      const std::optional<PdfRect>& only_within, const TextSnapOptions& o) {
  const PdfRect roi = walls.region();
  std::vector<PdfRect> absorbed{union_of(parts)};
  std::vector<const LabelWord*> candidates;
  for (const LabelWord& w : labels) {
    if (!(roi.contains(w.r) || roi.intersects(w.r)) || w.in_text) continue;
    if (only_within && share_inside(w.r, *only_within) < 0.5) continue;
    candidates.push_back(&w);
  }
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
