/*
 * Turns JSON text into a document tree, turns trees back into text, and reads loosely typed values
 * out of them. Parsing runs through an event handler that builds the tree itself, so an integer
 * too long for 64 bits survives as its digits inside a binary node instead of being rounded to a
 * double. The value readers below therefore treat such a binary node as a number. Lookups return
 * pointers into the tree, null when a key is absent, and is_set accepts that null, so the two
 * chain without a check between them. Conversions that cannot give an exact answer throw
 * EngineError with the caller's name for the value.
 */
#include "figure_generator/exam_document.h"

#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace ee {

namespace {

// True when the decimal text holds only zeros after its sign.
bool digits_are_zero(const std::string& digits) {
  for (char c : digits)
    if (c != '-' && c != '+' && c != '0') return false;
  return true;
}

// Drops nlohmann's "[json.exception.parse_error.101] " prefix: the message
// after it says what went wrong and where.
std::string plain_parse_message(const std::string& what) {
  if (!what.empty() && what[0] == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

// Builds the document from parser events with an explicit stack, so depth is
// bounded and integer texts are seen before nlohmann turns them into doubles.
class DocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  // Complete only when sax_parse returned true; after a stopped parse it holds whatever had been
  // built so far.
  Json root;
  std::string error;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool val) override { return put(Json(val)); }
  bool number_integer(number_integer_t val) override {
    // Non-negative integers arrive as unsigned; a signed zero was written "-0".
    if (val == 0) return put(make_long_integer("-0"));
    return put(Json(val));
  }
  bool number_unsigned(number_unsigned_t val) override { return put(Json(val)); }
  bool number_float(number_float_t val, const string_t& s) override {
    // An integer text reaches this callback only when it fits neither 64-bit type.
    // 18446744073709551616 has no '.', 'e' or 'E', so its digits are kept; 1e3 stays a double.
    if (s.find_first_of(".eE") == std::string::npos) return put(make_long_integer(s));
    return put(Json(val));
  }
  bool string(string_t& val) override { return put(Json(std::move(val))); }
  bool binary(binary_t& val) override { return put(Json::binary(std::move(val))); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& val) override {
    // Held until the value's event arrives. A nested object may overwrite it, because the slot for
    // that object was already made when it was opened.
    key_ = std::move(val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = "Invalid JSON: " + plain_parse_message(ex.what());
    return false;
  }

 private:
  // The containers still open, outermost first, as pointers into root. They stay valid because
  // only the innermost one grows: a parent array gets no further element, and so cannot
  // reallocate, until its child is closed.
  std::vector<Json*> stack_;
  std::string key_;

  // Puts a value where the parse stands and returns its final address, which open needs for the
  // stack. With a repeated key the later value replaces the earlier: {"a":1,"a":2} gives 2.
  Json* place(Json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& v) {
    // Checked before the container is placed, so at most kMaxJsonDepth are open at once. Returning
    // false stops the parser; the limit also bounds the recursion of text_form over a parsed
    // document.
    if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      error = "Invalid JSON: nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

// Text inside a list, quoted the way the host's text forms quote it: single
// quotes unless the text holds a single quote and no double quote.
std::string quoted_item(const std::string& s) {
  bool has_single = s.find('\'') != std::string::npos;
  bool has_double = s.find('"') != std::string::npos;
  // it's becomes "it's"; a text holding both kinds of quote stays in single quotes, with its
  // single quotes escaped below.
  char q = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, q);
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars
  // they would fall under the control character test.
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c == static_cast<unsigned char>(q)) {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
          // Two hex digits, high half first: byte 0x1B is written \x1b.
          static const char* hex = "0123456789abcdef";
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += q;
  return out;
}

std::string text_form_item(const Json& v) {
  return v.is_string() ? quoted_item(v.get_ref<const std::string&>()) : text_form(v);
}

std::string fraction_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return format_double(d);
}

[[noreturn]] void fail_integer(const Json& v, const std::string& what) {
  throw EngineError(what + " is not a whole number: " + text_form(v));
}

long long integer_from_digits(const std::string& digits, const Json& v, const std::string& what) {
  // strtoll sets errno on overflow but does not clear it on success, and its clamped result looks
  // like a valid limit value, so a stale ERANGE would reject a good number.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(digits.c_str(), &end, 10);
  if (errno == ERANGE) throw EngineError(what + " is out of range: " + text_form(v));
  if (end == digits.c_str() || *end != '\0') fail_integer(v, what);
  return n;
}

}  // namespace

Json parse_exam_document(const std::string& text) {
  // nlohmann's parser skips a leading byte-order mark silently, so it has to be refused before
  // parsing.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    throw EngineError("Invalid JSON: the document begins with a byte-order mark");
  DocumentBuilder builder;
  bool ok = Json::sax_parse(text, &builder);
  if (!ok) throw EngineError(builder.error.empty() ? std::string("Invalid JSON") : builder.error);
  if (!builder.root.is_object()) throw EngineError("Invalid exam document: the top level is not an object");
  // A member of a local is not moved implicitly; without std::move the whole tree would be copied.
  return std::move(builder.root);
}

Json read_exam_document(const std::string& path) {
  return parse_exam_document(read_file_text(path, kJsonFileLimit));
}

std::string format_exam_document(const Json& doc, const std::string& newline) {
  return to_pretty_json(doc, newline);
}

void write_exam_document(const std::string& path, const Json& doc) {
  // The host's file, rewritten as an editor would save it: through a link to
  // its target, keeping its permissions, never over a read-only file.
  atomic_rewrite_file(path, format_exam_document(doc));
}

// Null means that obj is not an object or lacks the key. A key holding JSON null still gives a
// pointer, which is_set then reports as unset.
const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

Json* member(Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Null, false, zero, and empty text, lists and objects count as unset. Text is judged by length
// alone, so "0" and "false" are set.
bool is_set(const Json* v) {
  if (v == nullptr) return false;
  switch (v->type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v->get<bool>();
    case Json::value_t::number_integer: return v->get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v->get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return v->get<double>() != 0.0;
    case Json::value_t::string: return !v->get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v->empty();
    case Json::value_t::binary:
      return is_long_integer(*v) ? !digits_are_zero(long_integer_digits(*v)) : !v->get_binary().empty();
    case Json::value_t::discarded: return false;
  }
  return false;
}

bool is_usable_path(const Json* v) {
  // The order matters: is_set rules out a null pointer before v is dereferenced, and the type test
  // guards the string access.
  return is_set(v) && v->is_string() && path_exists(v->get_ref<const std::string&>());
}

// Text at the top level comes out bare, but inside a container it is quoted:
// {"a":[1,true,null,"x"]} gives {'a': [1, True, None, 'x']}.
std::string text_form(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return v.get_ref<const std::string&>();
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return v.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float: return fraction_text(v.get<double>());
    case Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ", ";
        first = false;
        out += text_form_item(e);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        out += quoted_item(it.key());
        out += ": ";
        out += text_form_item(it.value());
      }
      return out + "}";
    }
    case Json::value_t::binary:
      if (is_long_integer(v)) {
        std::string d = long_integer_digits(v);
        // The parser keeps a signed zero as the digits "-0"; it prints without its sign.
        return digits_are_zero(d) ? "0" : d;
      }
      return "None";
    case Json::value_t::discarded: return "None";
  }
  return "None";
}

std::string lower_text_form(const Json* v) { return v == nullptr ? std::string() : to_lower_full(text_form(*v)); }

bool ends_with_pdf(const Json* v) {
  std::string s = lower_text_form(v);
  return s.size() >= 4 && s.compare(s.size() - 4, 4, ".pdf") == 0;
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Text must be an optional sign
// and digits: "+12" gives 12, while "2.0" fails, as do booleans, null and containers.
long long to_integer(const Json& v, const std::string& what) {
  switch (v.type()) {
    case Json::value_t::number_integer: return v.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // Compared as unsigned before the cast, since a value above LLONG_MAX has no long long
      // equivalent.
      if (u > static_cast<std::uint64_t>(LLONG_MAX)) throw EngineError(what + " is out of range: " + text_form(v));
      return static_cast<long long>(u);
    }
    case Json::value_t::number_float: {
      double t = std::trunc(v.get<double>());
      // NaN and infinity are refused first; NaN would pass both range comparisons below and reach
      // an undefined cast.
      if (!std::isfinite(t)) fail_integer(v, what);
      // -2^63 is exact as a double; 2^63 is the first value out of range.
      if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
        throw EngineError(what + " is out of range: " + text_form(v));
      return static_cast<long long>(t);
    }
    case Json::value_t::binary:
      if (is_long_integer(v)) return integer_from_digits(long_integer_digits(v), v, what);
      fail_integer(v, what);
    case Json::value_t::string: {
      std::string s = strip_ws(v.get_ref<const std::string&>());
      std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
      // Catches empty text and a lone sign.
      if (i == s.size()) fail_integer(v, what);
      for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') fail_integer(v, what);
      return integer_from_digits(s, v, what);
    }
    default: fail_integer(v, what);
  }
}

// Stricter than to_integer about type: text is refused even when it spells a number. Integers
// beyond 2^53 may be rounded to the nearest double.
double number_value(const Json& v, const std::string& what) {
  switch (v.type()) {
    case Json::value_t::number_integer: return static_cast<double>(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return static_cast<double>(v.get<std::uint64_t>());
    case Json::value_t::number_float: return v.get<double>();
    case Json::value_t::binary:
      if (is_long_integer(v)) {
        std::string d = long_integer_digits(v);
        // Gives plain 0.0 for "-0", where strtod would return a negative zero.
        if (digits_are_zero(d)) return 0.0;
        // strtod rounds correctly; an integer beyond the double range has no value.
        double x = std::strtod(d.c_str(), nullptr);
        if (!std::isfinite(x)) throw EngineError(what + " is out of range: " + d);
        return x;
      }
      break;
    default: break;
  }
  throw EngineError(what + " is not a number: " + text_form(v));
}

// nlohmann's own test is false for the binary node that carries a long integer.
bool is_number(const Json& v) { return v.is_number() || is_long_integer(v); }

}  // namespace ee
