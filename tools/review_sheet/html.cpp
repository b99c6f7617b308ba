// HTML pieces of the review sheet: escaping, references that open from disk,
// the page's style and the script that checks every image loaded.
#include "review_sheet.h"

#include "common/files.h"

#include <cstdio>

namespace review_sheet {
namespace {

// Percent-encodes every byte outside the unreserved set and '/'.
std::string url_encode_path(const std::string& generic) {
  // Indexed by a half-byte value from 0 to 15, so the digits must stay in this order.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned char because a plain char may be signed. A UTF-8 byte above
  // 0x7F would then be negative, and the shift below would index outside the digit table.
  for (unsigned char c : generic) {
    // '/' is kept so that the path still splits into segments. '%' is not in the set, so encoding
    // twice changes the result: a space becomes "%20" and then "%2520".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then low: a space (0x20) gives "%20", and the two UTF-8 bytes of "é" give
      // "%C3%A9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Gives the path with '/' separators and in UTF-8 on every platform, which is the form
// url_encode_path works on byte by byte.
std::string generic_utf8(const fs::path& p) {
  const std::u8string u = p.generic_u8string();
  // In C++20 u8string is a separate type from std::string, so the bytes are copied across
  // unchanged, with the length passed explicitly.
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

}  // namespace

// Both kinds of quote are replaced, so the result fits in element text and in an attribute quoted
// either way. Call it once per string: a second pass would turn "&lt;" into "&amp;lt;". Bytes of
// multi-byte UTF-8 characters match no case and pass through unchanged.
std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string fmt1(double v) {
  char buf[64];
  // Rounds to one decimal and keeps a trailing zero: 3.14159 gives "3.1" and 2 gives "2.0". The
  // size argument limits the write to the buffer, so longer text is cut.
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Prefers a link relative to page_dir, which keeps working when the page and its targets are moved
// together, and falls back to a file URL when no relative path exists.
std::string href_for(const std::string& target, const fs::path& page_dir) {
  const fs::path abs = ee::fs_path(ee::absolute_path(target)).lexically_normal();
  // This compares path text only and does not touch the disk. With page_dir "/out/page", the
  // target "/out/img/a b.png" gives "../img/a b.png", which is then encoded as "../img/a%20b.png".
  // The result is empty when the two paths cannot be related.
  const fs::path rel = abs.lexically_relative(page_dir);
  // Paths on different Windows drives have different root names, and no relative link can lead
  // from one to the other. On POSIX systems both root names are normally empty and so compare
  // equal.
  if (!rel.empty() && abs.root_name() == page_dir.root_name()) return url_encode_path(generic_utf8(rel));
  std::string g = generic_utf8(abs);
  // The path part of a file URL has to begin with '/'. Without it, the drive would stand where the
  // URL expects a host name.
  if (!g.empty() && g[0] != '/') g = "/" + g;  // C:/... on Windows
  return "file://" + url_encode_path(g);
}

// Only exactly 1 takes the singular form, so 0 is followed by the plural word.
std::string plural(int n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The raw string ends at the first ')' followed directly by '"', so the rules must not contain
// that pair. The names "broken", "problem", "zoomable", "thumb", "region" and "zoom" are also used
// by kScript and must be changed in both places. The left margin of 114px on ul.doubts is the 90px
// label plus the 24px gap, which lines the list up with the content beside the label.
const char* const kStyle = R"(body{font-family:sans-serif;margin:16px;color:#222}
h1{font-size:20px}h2{font-size:17px;margin:18px 0 6px;border-top:1px solid #bbb;padding-top:10px}
.meta,.stem{color:#555;font-size:13px;max-width:1200px}
.item{display:flex;gap:24px;align-items:flex-start;margin:10px 0;padding:8px;background:#f6f6f6}
.label{width:90px;font-weight:bold;font-size:14px}
figure{margin:0}figcaption{font-size:12px;color:#444;margin-top:4px;max-width:560px}
img.crop{border:1px solid #999;background:#fff;display:block}
img.region{border:1px solid #ccc;display:block;max-width:560px;max-height:480px}
img.broken{outline:3px solid #d00}.problem{color:#c00;font-weight:bold}
.cut{color:#dc0000;font-weight:bold}.rough{color:#005aff;font-weight:bold}
#load-report,#summary,.summary{font-weight:bold}
pre.log{font-size:12px;background:#fff;border:1px solid #ddd;padding:6px;margin:4px 0;white-space:pre-wrap}
pre.log .warn{color:#c00}
#worklist{background:#fff4e5;border:1px solid #f0b060;padding:4px 12px;margin:12px 0}
#worklist h2{border:0;margin-top:6px}#worklist li{margin:4px 0;font-size:14px}
#worklist ul{margin:2px 0;padding-left:18px}#worklist ul li{font-size:13px;color:#444}
.code{font-family:monospace;font-weight:bold;color:#b35900}.pass{color:#666;font-weight:normal;font-size:13px}
#index a{margin-right:8px}#index a.flag,.flag{color:#d46b00;font-weight:bold}
.thumbs{display:flex;flex-wrap:wrap;gap:12px}.page figcaption{max-width:260px}
img.thumb{border:1px solid #999;display:block;width:260px}
.item.doubtful{background:#fff4e5;flex-wrap:wrap}ul.doubts{flex-basis:100%;margin:4px 0 0 114px;font-size:13px}
.zoomable{cursor:zoom-in}
#zoom{position:fixed;inset:0;background:rgba(0,0,0,.75);overflow:auto;z-index:10;cursor:zoom-out}
#zoom[hidden]{display:none}#zoom img{display:block;margin:20px auto;background:#fff;max-width:none;max-height:none}
#zoom p{color:#fff;text-align:center;font-size:13px})";

// Marks every image that did not load, and records each image's size as the
// browser decoded it, so the page can be checked by a person and a script
// alike. A click on a zoomable image opens it at its full size over the page
// (the page thumbnails open their full page); a click there closes it. With
// "#check-zoom" in the address the page clicks its first page thumbnail and
// its first region itself and records what opened, for a headless check.
const char* const kScript = R"(function openZoom(el) {
  var z = document.getElementById('zoom'), img = document.getElementById('zoom-img');
  img.src = el.getAttribute('data-full') || el.getAttribute('src');
  document.getElementById('zoom-caption').textContent = el.getAttribute('alt') || '';
  z.hidden = false;
}
document.addEventListener('click', function (ev) {
  var el = ev.target;
  if (el.id === 'zoom' || el.id === 'zoom-img') { document.getElementById('zoom').hidden = true; return; }
  if (el.classList && el.classList.contains('zoomable')) openZoom(el);
});
function checkZoom(selector, name, done) {
  var el = document.querySelector(selector), body = document.body;
  if (!el) { body.setAttribute('data-' + name + '-zoom', 'none'); done(); return; }
  var img = document.getElementById('zoom-img');
  img.onload = function () {
    body.setAttribute('data-' + name + '-zoom', document.getElementById('zoom').hidden ? 'closed' : 'open');
    body.setAttribute('data-' + name + '-zoom-src', img.getAttribute('src'));
    body.setAttribute('data-' + name + '-zoom-width', img.naturalWidth);
    body.setAttribute('data-' + name + '-zoom-shown-width', img.getBoundingClientRect().width);
    document.getElementById('zoom').click();
    body.setAttribute('data-' + name + '-zoom-after-close', document.getElementById('zoom').hidden ? 'closed' : 'open');
    img.onload = null;
    done();
  };
  el.click();
}
window.addEventListener('load', function () {
  var imgs = document.images, ok = 0, bad = 0;
  var total = 0;
  for (var i = 0; i < imgs.length; i++) {
    var im = imgs[i];
    if (im.id === 'zoom-img') continue;  // empty until something is opened
    total++;
    im.setAttribute('data-natural-width', im.naturalWidth);
    im.setAttribute('data-natural-height', im.naturalHeight);
    if (im.complete && im.naturalWidth > 0) { ok++; } else { bad++; im.classList.add('broken'); }
  }
  var r = document.getElementById('load-report');
  r.setAttribute('data-loaded', ok);
  r.setAttribute('data-broken', bad);
  r.textContent = total + ' images, ' + ok + ' loaded' + (bad ? ', ' + bad + ' did not load' : '');
  if (bad) { r.className = 'problem'; }
  if (location.hash === '#check-zoom') {
    checkZoom('img.thumb', 'page', function () {
      checkZoom('img.region', 'region', function () { document.body.setAttribute('data-zoom-checked', 'yes'); });
    });
  }
});)";

void write_pass_lines(std::ostringstream& html, const std::vector<std::string>& lines) {
  // Returning early keeps an empty bordered box off the page.
  if (lines.empty()) return;
  html << "<pre class=\"log\">";
  // Calling rfind with position 0 tests only the start of the line, so "Warning: x" gets the warn
  // class while "2 Warning: x" does not. The test runs on the raw line and the escaping happens on
  // output. The newline after each span is what separates the lines inside the pre element.
  for (const auto& l : lines)
    html << "<span" << (l.rfind("Warning: ", 0) == 0 ? " class=\"warn\"" : "") << ">" << html_escape(l)
         << "</span>\n";
  html << "</pre>\n";
}

}  // namespace review_sheet
