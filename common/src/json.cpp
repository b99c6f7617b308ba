/*
 * Turns Json values into text and text into Json values. Two recursive writers share json_quote
 * and format_double: write_line puts a value on one line, write_pretty spreads it over indented
 * lines with the caller's line ending. Integers kept as digit text travel as binary values with a
 * marker subtype, which the pretty writer prints as bare digits. parse_json bounds the nesting and
 * reports parser exceptions as EngineError.
 */
#include "common/json.h"

#include "common/errors.h"
#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace ee {

std::string format_double(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";

  // Shortest round-trip digits come from to_chars in scientific form:
  // "[-]d[.ddd]e[+-]XX".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool neg = false;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    neg = true;
    pos = 1;
  }
  std::size_t epos = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < epos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exp10 = std::atoi(sci.c_str() + epos + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = neg ? "-" : "";
  // Exponents -4 to 15 are written out in full: 0.00012 has exponent -4, so three zeros go between
  // "0." and "12". Beyond that range the exponent form is used, as in "1e+16".
  if (exp10 >= -4 && exp10 <= 15) {
    if (exp10 < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out += digits;
    } else {
      std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        // Pads whole numbers up to the units place: 1500 has digits "15" and int_len 4, so two
        // zeros are added before ".0".
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char e[16];
    // The exponent has a sign and at least two digits, as in "1.5e-07".
    std::snprintf(e, sizeof e, "e%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
    out += e;
  }
  return out;
}

namespace {

// Called with code units up to 0xFFFF; the buffer would hold any unsigned.
void append_u_escape(std::string& out, unsigned cp) {
  char b[16];
  std::snprintf(b, sizeof b, "\\u%04x", cp);
  out += b;
}

}  // namespace

std::string json_quote(const std::string& s, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20) {
            append_u_escape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      continue;
    }
    std::size_t start = i;
    char32_t cp = decode_utf8_at(s, i);
    if (!ascii_only) {
      // One byte consumed means malformed input. A genuine U+FFFD consumes three bytes and is
      // copied by the other branch.
      if (cp == 0xFFFD && i - start == 1) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s, start, i - start);
      }
      continue;
    }
    if (cp > 0xFFFF) {
      char32_t v = cp - 0x10000;
      append_u_escape(out, 0xD800 + static_cast<unsigned>(v >> 10));
      append_u_escape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      append_u_escape(out, static_cast<unsigned>(cp));
    }
  }
  out += '"';
  return out;
}

namespace {

// The binary subtype that marks a long integer's digits.
constexpr std::uint64_t kLongIntegerSubtype = 0x4C;

}  // namespace

// The text is stored byte for byte, so long_integer_digits gives back exactly what was passed in
// here.
Json make_long_integer(const std::string& digits) {
  return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()), kLongIntegerSubtype);
}

bool is_long_integer(const Json& v) {
  // The order of the tests matters: get_binary throws on a value of another type, and the subtype
  // means something only once has_subtype holds.
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kLongIntegerSubtype;
}

std::string long_integer_digits(const Json& v) {
  const auto& b = v.get_binary();
  return std::string(b.begin(), b.end());
}

namespace {

void write_scalar(std::string& out, const Json& v, bool ascii_only) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: out += format_double(v.get<double>()); break;
    case Json::value_t::string: out += json_quote(v.get_ref<const std::string&>(), ascii_only); break;
    // Binary values end up here, long integers included; write_pretty_scalar deals with them
    // before it delegates.
    default: out += "null"; break;
  }
}

void write_line(std::string& out, const Json& v, bool ascii_only) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ", ";
      first = false;
      out += json_quote(it.key(), ascii_only);
      out += ": ";
      write_line(out, it.value(), ascii_only);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      write_line(out, e, ascii_only);
    }
    out += ']';
  } else {
    write_scalar(out, v, ascii_only);
  }
}

// Differs from write_scalar in two cases: non-finite numbers become null, since JSON has no
// spelling for them, and long integers appear as unquoted digits. Strings keep their non-ASCII
// characters.
void write_pretty_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      out += std::isfinite(d) ? format_double(d) : "null";
      return;
    }
    case Json::value_t::binary:
      out += is_long_integer(v) ? long_integer_digits(v) : "null";
      return;
    default: write_scalar(out, v, false); return;
  }
}

// depth is the level of v itself: members are indented one level deeper, and the closing bracket
// returns to depth. The caller has already written the indentation before v, so nothing is
// indented ahead of the opening bracket.
void write_pretty(std::string& out, const Json& v, int depth, const std::string& nl) {
  auto indent = [&](int d) { out.append(static_cast<std::size_t>(d) * 2, ' '); };
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    out += nl;
    std::size_t k = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++k) {
      indent(depth + 1);
      out += json_quote(it.key(), false);
      out += ": ";
      write_pretty(out, it.value(), depth + 1, nl);
      if (k + 1 < v.size()) out += ',';
      out += nl;
    }
    indent(depth);
    out += '}';
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    out += nl;
    std::size_t k = 0;
    for (const auto& e : v) {
      indent(depth + 1);
      write_pretty(out, e, depth + 1, nl);
      if (++k < v.size()) out += ',';
      out += nl;
    }
    indent(depth);
    out += ']';
  } else {
    write_pretty_scalar(out, v);
  }
}

}  // namespace

std::string to_result_line(const Json& v, bool ascii_only) {
  std::string out;
  write_line(out, v, ascii_only);
  return out;
}

// No line ending follows the last bracket; a caller that wants one adds it.
std::string to_pretty_json(const Json& v, const std::string& newline) {
  std::string out;
  write_pretty(out, v, 0, newline);
  return out;
}

const char* platform_newline() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

Json parse_json(const std::string& text) {
  // `depth` counts the containers enclosing the one being opened.
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    // The outermost container arrives with depth 0, so exactly kMaxJsonDepth nested levels pass
    // and the next one is refused. Throwing stops the parse, whereas returning false would only
    // drop the value and read on.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw EngineError("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    return true;
  };
  try {
    return Json::parse(text, limit_depth);
  } catch (const std::exception& e) {
    throw EngineError(std::string("Invalid JSON: ") + e.what());
  }
}

}  // namespace ee
