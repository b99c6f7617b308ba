/*
 * Wraps PCRE2 for matching, searching and replacing in UTF-8 text. The constructor compiles the
 * pattern once into Impl; afterwards the matching methods only read that code and put their
 * results into a MatchData of their own, which lets threads share a Regex. match, full_match,
 * search and find_all differ in options and start offset and all go through run, which turns
 * PCRE2's offset pairs into a RegexMatch. Finding nothing gives an empty result, while other PCRE2
 * errors throw EngineError.
 */
#include "common/regex.h"

#include "common/errors.h"

// Must come before pcre2.h, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <string>

namespace ee {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    // code is still null when compilation failed and the constructor throws, since impl_ already
    // owns this object by then.
    if (code) pcre2_code_free(code);
  }
};

namespace {

// Match results of one call. Made per call, never kept in the Regex: the
// compiled patterns are function-local statics shared by every thread.
struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!md) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(md); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

std::string RegexMatch::str(std::size_t i) const {
  // A group that took no part and a group that matched empty text both give "", so use matched()
  // to tell them apart.
  if (i >= groups.size() || !groups[i].matched()) return {};
  return std::string(subject.substr(groups[i].start, groups[i].end - groups[i].start));
}

Regex::Regex(std::string_view pattern, bool caseless) : impl_(std::make_unique<Impl>()) {
  int err = 0;
  PCRE2_SIZE off = 0;
  // PCRE2_MATCH_INVALID_UTF lets a subject with malformed bytes be searched around them instead of
  // failing. PCRE2_UCP makes \w, \d and \s follow Unicode properties.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (caseless) flags |= PCRE2_CASELESS;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &err, &off, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw EngineError("Bad regular expression at offset " + std::to_string(off) + ": " +
                      reinterpret_cast<const char*>(msg));
  }
  // The result is ignored on purpose: without JIT code pcre2_match falls back to its interpreter.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

std::optional<RegexMatch> run(const pcre2_code* code, pcre2_match_data* md, std::string_view subject,
                              std::size_t from, uint32_t opts) {
  // An offset equal to the size is allowed, because an empty match can sit at the very end.
  if (from > subject.size()) return std::nullopt;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, opts,
                       md, nullptr);
  if (rc < 0) {
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    throw EngineError("Regular expression match failed (code " + std::to_string(rc) + ")");
  }
  // The match data was sized from the pattern, so groups has one entry for the whole match plus
  // one per capture group, including those that did not take part.
  uint32_t count = pcre2_get_ovector_count(md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch m;
  m.subject = subject;
  m.groups.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (ov[2 * i] != PCRE2_UNSET) {
      m.groups[i].start = ov[2 * i];
      m.groups[i].end = ov[2 * i + 1];
    }
  }
  return m;
}

}  // namespace

std::optional<RegexMatch> Regex::match(std::string_view subject) const {
  const MatchData md(impl_->code);
  return run(impl_->code, md.md, subject, 0, PCRE2_ANCHORED);
}

std::optional<RegexMatch> Regex::full_match(std::string_view subject) const {
  const MatchData md(impl_->code);
  // Anchoring the end inside the match makes PCRE2 backtrack to reach it: "a|ab" fully matches
  // "ab", although match() would stop after "a".
  return run(impl_->code, md.md, subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t from) const {
  const MatchData md(impl_->code);
  return run(impl_->code, md.md, subject, from, 0);
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  std::size_t from = 0;
  const MatchData md(impl_->code);
  while (from <= subject.size()) {
    // The whole subject is passed with an offset, not a shortened view, so lookbehind and \b still
    // see the text before from.
    auto m = run(impl_->code, md.md, subject, from, 0);
    if (!m) break;
    std::size_t s = m->groups[0].start, e = m->groups[0].end;
    out.push_back(*m);
    // Without this step an empty match would be found at the same place forever. "a*" on "baac"
    // gives an empty match at 0, "aa" at 1, and empty matches at 3 and 4; from then becomes 5 and
    // the loop ends.
    if (e == s) {
      // Empty match: step over one whole UTF-8 character.
      std::size_t next = e + 1;
      while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
      from = next;
    } else {
      from = e;
    }
  }
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  PCRE2_SIZE outlen = subject.size() * 2 + replacement.size() + 64;
  std::string out(outlen, '\0');
  const MatchData md(impl_->code);
  for (int attempt = 0; attempt < 2; ++attempt) {
    outlen = out.size();
    // The replacement is a PCRE2 template, so $1 inserts a group and a literal dollar is written
    // $$. A group that did not take part inserts nothing.
    int rc = pcre2_substitute(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
                                  PCRE2_SUBSTITUTE_UNSET_EMPTY,
                              md.md, nullptr, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                              replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &outlen);
    if (rc >= 0) {
      out.resize(outlen);
      return out;
    }
    if (rc == PCRE2_ERROR_NOMEMORY) {
      // With the overflow-length option outlen now holds the size needed, so the second attempt
      // has enough room.
      out.assign(outlen + 1, '\0');
      continue;
    }
    throw EngineError("Regular expression replacement failed (code " + std::to_string(rc) + ")");
  }
  throw EngineError("Regular expression replacement failed");
}

}  // namespace ee
