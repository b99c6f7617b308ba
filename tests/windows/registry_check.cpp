// Runs the Windows registry reader and the font list against a real registry
// (under wine here). scripts/windows_font_check.sh writes the keys this
// program expects before starting it; keep the two lists of names in step.
#include "font_scanner/installed_fonts.h"
#include "font_scanner/registry.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

int checks = 0;
int failures = 0;

// Non-ASCII shown as \xNN so the report survives any console code page.
std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

void check(bool ok, const std::string& what) {
  ++checks;
  if (!ok) {
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
  }
}

std::ptrdiff_t index_of(const std::vector<std::string>& v, const std::string& s) {
  auto it = std::find(v.begin(), v.end(), s);
  return it == v.end() ? -1 : it - v.begin();
}

const std::string kLongName = std::string(300, 'L') + " (TrueType)";

// Written under HKCU\Software\ExamEngineCheck\Fonts by the script.
const std::set<std::string> kCheckKeyNames = {
    "Arial (TrueType)",
    "\xEB\xA7\x91\xEC\x9D\x80 \xEA\xB3\xA0\xEB\x94\x95 (TrueType)",  // 맑은 고딕
    "@Malgun Gothic (TrueType)",
    "Sample Face (TrueType) (Extra)",
    kLongName,
};

// Written under HKCU\Software\ExamEngineCheck\글꼴 (a non-ASCII key name).
const std::string kKoreanSubkey = "Software\\ExamEngineCheck\\\xEA\xB8\x80\xEA\xBC\xB4";
const std::string kInsideName = "Inside (TrueType)";

void check_reader(ee::RegistryReader& reader) {
  using ee::RegistryRoot;
  check(reader.open_key(RegistryRoot::kCurrentUser, "Software\\ExamEngineCheck\\Missing") == nullptr,
        "a missing key does not open");

  auto key = reader.open_key(RegistryRoot::kCurrentUser, "Software\\ExamEngineCheck\\Fonts");
  check(key != nullptr, "the check key opens");
  if (key) {
    auto count = key->value_count();
    check(count.has_value() && *count == kCheckKeyNames.size(),
          "the check key holds " + std::to_string(kCheckKeyNames.size()) + " values, read " +
              (count ? std::to_string(*count) : std::string("nothing")));
    std::set<std::string> got;
    for (std::size_t i = 0; count && i < *count; ++i) {
      auto name = key->value_name(i);
      check(name.has_value(), "value name " + std::to_string(i) + " reads");
      if (name) got.insert(*name);
    }
    for (const auto& want : kCheckKeyNames)
      check(got.count(want) == 1, "value name read back: " + show(want));
    for (const auto& name : got)
      check(kCheckKeyNames.count(name) == 1, "no unexpected value name: " + show(name));
    if (count) check(!key->value_name(*count).has_value(), "reading past the last value fails");
  }

  auto names = ee::read_registry_value_names(reader, RegistryRoot::kCurrentUser, kKoreanSubkey);
  check(names == std::vector<std::string>{kInsideName}, "a key with a Korean name opens and reads");

  auto machine = ee::read_registry_value_names(reader, ee::kFontRegistrySources[0].root,
                                               ee::kFontRegistrySources[0].subkey);
  check(!machine.empty(), "the machine font key lists fonts");
  std::printf("machine font key: %zu values\n", machine.size());
}

void check_font_list(ee::RegistryReader& reader) {
  const std::vector<std::string> fonts = ee::get_clean_installed_fonts();
  std::printf("font list: %zu names\n", fonts.size());

  check(std::set<std::string>(fonts.begin(), fonts.end()).size() == fonts.size(), "no name is listed twice");
  for (const auto& f : fonts) check(!f.empty() && f[0] != '@', "no empty or vertical name: " + show(f));
  for (const auto& s : ee::standard_font_names()) check(index_of(fonts, s) >= 0, "standard name listed: " + show(s));

  // Every font the machine key registers is offered under its family name.
  const auto machine_names = ee::read_registry_value_names(reader, ee::kFontRegistrySources[0].root,
                                                           ee::kFontRegistrySources[0].subkey);
  for (const auto& value : machine_names) {
    auto name = ee::clean_font_value_name(value);
    if (name) check(index_of(fonts, *name) >= 0, "machine font listed: " + show(*name));
  }

  // The script writes "Arial (TrueType)", "맑은 고딕 (TrueType)", "Malgun Gothic Bold (TrueType)",
  // "@Malgun Gothic (TrueType)" and "Sample Face (TrueType) (Extra)" into the per-user font key.
  for (const char* n : {"Arial", "Malgun Gothic Bold", "Sample Face"})
    check(index_of(fonts, n) >= 0, std::string("user font listed: ") + n);
  // "@Malgun Gothic (TrueType)" is a vertical face and is dropped.
  check(index_of(fonts, "Malgun Gothic") < 0 ||
            std::any_of(machine_names.begin(), machine_names.end(),
                        [](const std::string& v) { return ee::clean_font_value_name(v) == "Malgun Gothic"; }),
        "the vertical face is not listed");
  const auto malgun_bold = index_of(fonts, "Malgun Gothic Bold");
  const auto last_hangul = index_of(fonts, "\xED\x9C\xB4\xEB\xA8\xBC\xEC\x98\x9B\xEC\xB2\xB4");  // 휴먼옛체
  const auto pretendard = index_of(fonts, "Pretendard");
  const auto pretendard_semibold = index_of(fonts, "Pretendard SemiBold");
  const auto arial = index_of(fonts, "Arial");
  check(last_hangul < malgun_bold && malgun_bold < pretendard,
        "a Korean name without Hangul sorts after the Hangul names and before Pretendard");
  check(pretendard_semibold < arial, "other names follow the Korean ones");
}

}  // namespace

int main() {
  auto reader = ee::make_system_registry_reader();
  check_reader(*reader);
  check_font_list(*reader);
  std::printf("windows registry check: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
