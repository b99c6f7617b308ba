/*
 * Builds the font list by pooling cleaned registry value names with a fixed set of names, then
 * sorting the pool into three groups. Registry names must pass the cleaning step before they enter
 * the pool, while the fixed names go in as written. The Hangul test serves twice: alone it picks
 * the first group, and inside the wider Korean test it spares the marker search.
 */
#include "font_scanner/installed_fonts.h"

#include "common/text.h"

#include <algorithm>
#include <set>

namespace ee {
namespace {

// Lower-case fragments of Korean vendor and family names. "hy" is a plain
// substring test, so names such as "Rhythm Sans" count as Korean too; the host
// has always listed them that way.
constexpr std::string_view kKoreanMarkers[] = {
    "kopub", "nanum", "pretendard", "hancom", "hanyang", "hy", "yoon",
    "sandoll", "malgun", "batang", "dotum", "gulim", "gungsuh", "human",
};

}  // namespace

const std::vector<std::string>& standard_font_names() {
  static const std::vector<std::string> names = {
      "맑은 고딕",
      "맑은 고딕 Semilight",
      "한컴바탕",
      "한컴돋움",
      "한컴명조",
      "한컴고딕",
      "KoPubWorld바탕 Medium",
      "KoPubWorld바탕 Bold",
      "KoPubWorld돋움 Medium",
      "KoPubWorld돋움 Bold",
      "Pretendard",
      "Pretendard Medium",
      "Pretendard SemiBold",
      "나눔고딕",
      "나눔명조",
      "나눔스퀘어",
      "나눔스퀘어 네오",
      "나눔바른고딕",
      "굴림",
      "돋움",
      "바탕",
      "궁서",
      "휴먼명조",
      "휴먼고딕",
      "휴먼옛체",
      "휴먼둥근헤드라인",
  };
  return names;
}

// Without " (" the find gives npos, so substr keeps the whole name. A name that starts with " ("
// leaves an empty family and is dropped.
std::optional<std::string> clean_font_value_name(std::string_view value_name) {
  std::string_view family = value_name.substr(0, value_name.find(" ("));
  std::string name = strip_ws(family);
  if (name.empty() || starts_with(name, "@")) return std::nullopt;
  return name;
}

bool has_hangul_syllable(std::string_view name) {
  for (char32_t cp : utf8_to_code_points(name))
    if (cp >= 0xAC00 && cp <= 0xD7A3) return true;
  return false;
}

bool is_korean_font_name(std::string_view name) {
  if (has_hangul_syllable(name)) return true;
  // The markers are lower-case, so the name has to be lowered first: "Malgun Gothic" matches
  // through "malgun".
  const std::string lower = to_lower_full(name);
  return std::any_of(std::begin(kKoreanMarkers), std::end(kKoreanMarkers),
                     [&](std::string_view m) { return contains(lower, m); });
}

std::vector<std::string> order_font_names(std::vector<std::string> names) {
  // std::unique removes only neighbouring repeats, so the sort has to come first.
  std::sort(names.begin(), names.end(), code_point_less);
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::vector<std::string> hangul, korean_latin, other;
  for (auto& n : names) {
    // This test must precede the wider Korean one, which is also true for Hangul names. For
    // example, "Arial", "Nanum Gothic" and "굴림" come out as "굴림", "Nanum Gothic", "Arial".
    if (has_hangul_syllable(n))
      hangul.push_back(std::move(n));
    else if (is_korean_font_name(n))
      korean_latin.push_back(std::move(n));
    else
      other.push_back(std::move(n));
  }
  // Each group keeps the code-point order of the sorted input.
  std::vector<std::string> out;
  out.reserve(hangul.size() + korean_latin.size() + other.size());
  for (auto* group : {&hangul, &korean_latin, &other})
    out.insert(out.end(), std::make_move_iterator(group->begin()), std::make_move_iterator(group->end()));
  return out;
}

std::vector<std::string> get_clean_installed_fonts(const InstalledFontsOptions& opts) {
  // Owns the default reader for the whole function, since `reader` is only a borrowed pointer; a
  // reader passed in opts stays the caller's.
  std::unique_ptr<RegistryReader> system_reader;
  RegistryReader* reader = opts.reader;
  if (!reader) {
    system_reader = make_system_registry_reader();
    reader = system_reader.get();
  }

  std::set<std::string> found;
  for (const RegistrySource& source : kFontRegistrySources) {
    for (const std::string& value_name : read_registry_value_names(*reader, source.root, source.subkey)) {
      if (auto name = clean_font_value_name(value_name)) found.insert(std::move(*name));
    }
  }
  // Added whatever the registry gave, so the result is never empty.
  found.insert(standard_font_names().begin(), standard_font_names().end());
  return order_font_names(std::vector<std::string>(found.begin(), found.end()));
}

}  // namespace ee
