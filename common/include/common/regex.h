#pragma once
// Unicode regular expressions over PCRE2 (UTF + UCP: \d, \w, \s and \b follow
// Unicode; character ranges are code-point ranges). Backtracking semantics:
// lazy quantifiers, look-ahead and groups are available.
//
// Compile each pattern once per process, e.g. as a function-local static; a
// compiled pattern may be used by several threads at once.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ee {

struct RegexMatch {
  // Byte offsets into the subject; groups[0] is the whole match. An unset
  // group has start == npos.
  struct Group {
    std::size_t start = std::string::npos;
    std::size_t end = std::string::npos;
    bool matched() const { return start != std::string::npos; }
  };
  std::vector<Group> groups;
  std::string_view subject;
  std::string str(std::size_t i = 0) const;
};

class Regex {
 public:
  // Throws EngineError when the pattern does not compile. `caseless` adds
  // Unicode case folding.
  explicit Regex(std::string_view pattern, bool caseless = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Anchored at the start of the subject (not necessarily the whole subject).
  std::optional<RegexMatch> match(std::string_view subject) const;
  // Anchored at both ends: the whole subject must match.
  std::optional<RegexMatch> full_match(std::string_view subject) const;
  // Leftmost occurrence anywhere, starting at byte `from`.
  std::optional<RegexMatch> search(std::string_view subject, std::size_t from = 0) const;
  bool matches(std::string_view subject) const { return match(subject).has_value(); }
  bool found_in(std::string_view subject) const { return search(subject).has_value(); }
  // Every non-overlapping occurrence, left to right.
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Replaces every occurrence. In `replacement`, $1 / ${1} insert groups and
  // $$ a dollar sign (PCRE2 substitution syntax).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ee
