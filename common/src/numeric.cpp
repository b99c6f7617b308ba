/*
 * Turns text into integers and doubles, rounds doubles to decimal places, and takes percentiles
 * and medians. Both integer readers go through read_int, which strips white space, checks the sign
 * and first digit, and either rejects or saturates a value that is too large. Rejected text ends
 * in bad_number, which throws EngineError quoting the text as it was given. The functions keep no
 * state between calls.
 */
#include "common/numeric.h"

#include "common/errors.h"
#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace ee {

double round_half_even(double x, int ndigits) {
  if (!std::isfinite(x)) return x;
  if (ndigits > 300 || ndigits < -300) return x;
  // to_chars in fixed form rounds the exact binary value correctly, with exact
  // ties going to the even digit; reading the text back gives the nearest double.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, std::max(0, ndigits));
  // A huge value with many decimals can need more than the 512 characters. Such a double has no
  // fractional part, so returning x unchanged is already its rounded value.
  if (res.ec != std::errc()) return x;
  double r = 0.0;
  std::from_chars(buf, res.ptr, r);
  // A value that rounds to zero keeps its sign: -0.004 at two digits gives -0.0.
  if (r == 0.0) r = std::copysign(0.0, x);
  return r;
}

namespace {

std::string trimmed(const std::string& s) { return strip_ws(s); }

[[noreturn]] void bad_number(const std::string& kind, const std::string& what, const std::string& text) {
  throw EngineError("Invalid " + kind + " for " + what + ": '" + text + "'");
}

}  // namespace

namespace {

// Reads the integer; `saturate` turns a value beyond long long into its end.
long long read_int(const std::string& text, const std::string& what, bool saturate) {
  std::string t = trimmed(text);
  const char* b = t.c_str();
  const char* e = b + t.size();
  if (t.empty()) bad_number("integer", what, text);
  const char* p = b;
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    ++p;
  }
  // A digit must follow the one sign: from_chars would read "--5" as -5.
  if (p == e || *p < '0' || *p > '9') bad_number("integer", what, text);
  long long v = 0;
  auto res = std::from_chars(p, e, v);
  // On overflow from_chars still moves ptr past all the digits, so "99999999999999999999x" is
  // rejected here even when saturating.
  if (res.ptr != e) bad_number("integer", what, text);
  if (res.ec == std::errc::result_out_of_range && saturate)
    return neg ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  if (res.ec != std::errc()) bad_number("integer", what, text);
  return neg ? -v : v;
}

}  // namespace

long long parse_int(const std::string& text, const std::string& what) {
  return read_int(text, what, false);
}

// Needs lo <= hi, as std::clamp does. With a range of -1 to 1000, "99999999999999999999" first
// saturates to the largest long long and then becomes 1000.
long long parse_int_clamped(const std::string& text, long long lo, long long hi, const std::string& what) {
  return std::clamp(read_int(text, what, true), lo, hi);
}

double parse_double(const std::string& text, const std::string& what) {
  std::string t = trimmed(text);
  if (t.empty()) bad_number("number", what, text);
  std::string body = t;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body = body.substr(1);
  }
  std::string lower;
  for (char c : body) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  double v = 0.0;
  if (lower == "inf" || lower == "infinity") {
    v = std::numeric_limits<double>::infinity();
  } else if (lower == "nan") {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    // Decimal notation only: digits, one optional point, optional exponent.
    const char* b = body.c_str();
    const char* e = b + body.size();
    // The sign is already removed, and from_chars would itself accept a minus, so without this
    // check "+-5" would read as -5.
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
      bad_number("number", what, text);
    auto res = std::from_chars(b, e, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
      // from_chars leaves v untouched when the value is out of range, so strtod supplies it:
      // "1e999" becomes infinity.
      v = std::strtod(body.c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != e) {
      bad_number("number", what, text);
    }
  }
  return neg ? -v : v;
}

// Interpolates linearly between the two nearest ranks. For 10, 20, 30, 40 and q = 25, pos is 0.75,
// so the result is 10 + (20 - 10) * 0.75 = 17.5. The values must not include NaN, which would
// break the ordering std::sort relies on.
double percentile(std::vector<double> values, double q) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  double pos = q / 100.0 * static_cast<double>(values.size() - 1);
  if (pos <= 0) return values.front();
  // The two end checks also cover q outside 0 to 100 and a single value, and they keep lo + 1
  // inside the vector below.
  if (pos >= static_cast<double>(values.size() - 1)) return values.back();
  auto lo = static_cast<std::size_t>(std::floor(pos));
  double frac = pos - static_cast<double>(lo);
  return values[lo] + (values[lo + 1] - values[lo]) * frac;
}

double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace ee
