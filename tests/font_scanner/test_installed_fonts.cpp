/*
 * These tests check how raw font value names from two registry locations become one clean, ordered
 * list that always contains the standard names. A test fills an in-memory registry, and scan()
 * passes it through a fake reader to get_clean_installed_fonts, then checks that no key was left
 * open. Expected lists come from kStandardOrder, either whole or rebuilt by standard_with with
 * extra names slotted in. The remaining tests call the helpers directly: name cleaning, Korean
 * detection, the Hangul range and the raw value reader.
 */
#include "font_scanner/installed_fonts.h"
#include "font_scanner/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace ee {
namespace {

// This is the result order, not the order of standard_font_names(). The first 23 names contain
// Hangul and run in code-point order, so "KoPubWorld..." precedes "굴림" because "K" is below the
// Hangul block. The last three are Korean by marker alone and must stay last, since standard_with
// cuts them off by count.
const std::vector<std::string> kStandardOrder = {
    "KoPubWorld돋움 Bold", "KoPubWorld돋움 Medium", "KoPubWorld바탕 Bold", "KoPubWorld바탕 Medium",
    "굴림", "궁서", "나눔고딕", "나눔명조", "나눔바른고딕", "나눔스퀘어", "나눔스퀘어 네오", "돋움",
    "맑은 고딕", "맑은 고딕 Semilight", "바탕", "한컴고딕", "한컴돋움", "한컴명조", "한컴바탕",
    "휴먼고딕", "휴먼둥근헤드라인", "휴먼명조", "휴먼옛체",
    "Pretendard", "Pretendard Medium", "Pretendard SemiBold",
};

// The fake registry matches key paths exactly, unlike Windows, which ignores case. "SOFTWARE" here
// and "Software" below must therefore match the scanner's spelling letter for letter.
const std::string kMachineKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const std::string kUserKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// A registry held in memory. A key's entries are read by index; an entry
// without a value stands for a read that fails at that index.
struct FakeKeyData {
  // Kept apart from the size of names, so a test can promise more values than exist or hide the
  // count altogether.
  std::optional<std::size_t> count;  // nullopt: the value count cannot be read
  std::vector<std::optional<std::string>> names;
};

struct FakeRegistry {
  // An open FakeKey holds a reference into this map. Adding other keys leaves that reference
  // valid, but replacing or erasing the entry while its key is open would not be harmless.
  std::map<std::pair<RegistryRoot, std::string>, FakeKeyData> keys;
  // Records each attempt in call order, including attempts on keys that do not exist.
  std::vector<std::pair<RegistryRoot, std::string>> opened;
  // Goes up in the FakeKey constructor and down in its destructor, so zero after a scan means each
  // key handed out was destroyed.
  int open_keys = 0;

  // A readable key whose count matches its names.
  void add(RegistryRoot root, const std::string& subkey, std::vector<std::string> names) {
    FakeKeyData d;
    d.count = names.size();
    for (auto& n : names) d.names.emplace_back(std::move(n));
    keys[{root, subkey}] = std::move(d);
  }
};

class FakeKey final : public RegistryKey {
 public:
  FakeKey(FakeRegistry& reg, const FakeKeyData& data) : reg_(reg), data_(data) { ++reg_.open_keys; }
  ~FakeKey() override { --reg_.open_keys; }
  std::optional<std::size_t> value_count() override { return data_.count; }
  std::optional<std::string> value_name(std::size_t i) override {
    // An index past the end reads as a failure, just like an empty entry within the list. A count
    // larger than the list therefore needs no special setup.
    if (i >= data_.names.size()) return std::nullopt;
    return data_.names[i];
  }

 private:
  FakeRegistry& reg_;
  const FakeKeyData& data_;
};

class FakeReader final : public RegistryReader {
 public:
  explicit FakeReader(FakeRegistry& reg) : reg_(reg) {}
  std::unique_ptr<RegistryKey> open_key(RegistryRoot root, const std::string& subkey) override {
    reg_.opened.emplace_back(root, subkey);
    auto it = reg_.keys.find({root, subkey});
    // A null pointer stands for a key that cannot be opened; it leaves open_keys untouched because
    // no FakeKey is built.
    if (it == reg_.keys.end()) return nullptr;
    return std::make_unique<FakeKey>(reg_, it->second);
  }

 private:
  FakeRegistry& reg_;
};

// The count is checked after the result is complete, so a key leaked on any path, including a
// failed read, fails the calling test.
std::vector<std::string> scan(FakeRegistry& reg) {
  FakeReader reader(reg);
  auto out = get_clean_installed_fonts({.reader = &reader});
  EXPECT_EQ(reg.open_keys, 0) << "every opened key is closed again";
  return out;
}

// The expected list: the Hangul standard names, then the Korean names without
// Hangul and the other names, both given in their expected order.
std::vector<std::string> standard_with(const std::vector<std::string>& korean_latin,
                                       const std::vector<std::string>& others) {
  // Keeps 23 of the 26 names. The three Pretendard names are dropped because other Korean names
  // without Hangul may sort before or between them, so callers must pass them back in
  // korean_latin.
  std::vector<std::string> out(kStandardOrder.begin(), kStandardOrder.end() - 3);
  out.insert(out.end(), korean_latin.begin(), korean_latin.end());
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

// For tests that add no further Korean name without Hangul.
const std::vector<std::string> kPretendard = {"Pretendard", "Pretendard Medium", "Pretendard SemiBold"};

TEST(StandardFontNames, TwentySixDistinctNames) {
  const auto& names = standard_font_names();
  ASSERT_EQ(names.size(), 26u);
  EXPECT_EQ(names.front(), "맑은 고딕");
  EXPECT_EQ(names.back(), "휴먼둥근헤드라인");
  std::set<std::string> distinct(names.begin(), names.end());
  // Compared as sets because the function returns its own order, with "맑은 고딕" first. Together with
  // the size check above, equality also proves there are no duplicates.
  EXPECT_EQ(distinct, std::set<std::string>(kStandardOrder.begin(), kStandardOrder.end()));
}

// An empty optional means the value yields no font name: nothing is left after trimming, or the
// trimmed name starts with "@". For "Spaced   (OpenType)" the cut at the first " (" leaves two
// blanks, which trimming then removes.
TEST(CleanFontValueName, KeepsTheFamilyBeforeTheFirstParenthesis) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Arial (TrueType)", "Arial"},
      {"Malgun Gothic Bold (TrueType)", "Malgun Gothic Bold"},
      {"Sample Face (TrueType) (Extra)", "Sample Face"},
      {"Cambria & Cambria Math (TrueType)", "Cambria & Cambria Math"},
      {"맑은 고딕 (TrueType)", "맑은 고딕"},
      {"Plain Name", "Plain Name"},
      {"  Padded Name  ", "Padded Name"},
      {"Tight(TrueType)", "Tight(TrueType)"},      // only " (" splits
      {"Spaced   (OpenType)", "Spaced"},           // trailing blanks trimmed
      {"\t\u3000Ideographic Space\u3000 (TrueType)", "Ideographic Space"},
      {"Face (Trailing (nested))", "Face"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" (TrueType)", std::nullopt},
      {"@Malgun Gothic (TrueType)", std::nullopt},
      {"@Batang", std::nullopt},
      {" @Gulim (TrueType)", std::nullopt},        // trimmed first, then tested
      {"Mail@Face (TrueType)", "Mail@Face"},
  };
  // The brackets in the message make leading and trailing blanks visible when a case fails.
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_font_value_name(in), want) << "[" << in << "]";
}

// Markers match inside words too, so "Rhythm Sans" is expected to count as Korean. "PRETENDARD"
// shows that case does not matter.
TEST(KoreanFontName, HangulOrAMarkerInTheLowerCasedName) {
  const std::pair<const char*, bool> cases[] = {
      {"맑은 고딕", true},       {"KoPubWorld돋움 Bold", true}, {"Malgun Gothic", true},
      {"HYGothic", true},        {"Human Sans", true},          {"Rhythm Sans", true},
      {"NanumGothic", true},     {"PRETENDARD", true},          {"Yoon Myungjo", true},
      {"Sandoll Gothic", true},  {"HanyangMyungjo", true},      {"Hancom Gothic", true},
      {"Batang", true},          {"DotumChe", true},            {"Gulim", true},
      {"GungSuh", true},         {"KOPUB Batang", true},        {"Arial", false},
      {"Times New Roman", false}, {"Segoe UI", false},          {"ㄱㄴ Jamo", false},  // jamo are not syllables
      {"", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(is_korean_font_name(name), want) << name;
}

TEST(KoreanFontName, HangulSyllableRangeIsInclusive) {
  EXPECT_TRUE(has_hangul_syllable("가"));
  // The syllable need not come first; one anywhere in the name is enough.
  EXPECT_TRUE(has_hangul_syllable("x힣"));
  EXPECT_TRUE(has_hangul_syllable("\xEA\xB0\x80"));   // U+AC00
  EXPECT_TRUE(has_hangul_syllable("\xED\x9E\xA3"));   // U+D7A3
  // The nearest code points outside each end of the range catch an off-by-one in either bound.
  EXPECT_FALSE(has_hangul_syllable("\xEA\xAF\xBF"));  // U+ABFF
  EXPECT_FALSE(has_hangul_syllable("\xED\x9E\xA4"));  // U+D7A4
  EXPECT_FALSE(has_hangul_syllable("\xE3\x84\xB1"));  // U+3131, a compatibility jamo
  EXPECT_FALSE(has_hangul_syllable("Malgun"));
}

TEST(GetCleanInstalledFonts, NoReadableSourceGivesTheStandardNamesInOrder) {
  FakeRegistry reg;
  EXPECT_EQ(scan(reg), kStandardOrder);
  // Both sources were tried, machine first.
  ASSERT_EQ(reg.opened.size(), 2u);
  EXPECT_EQ(reg.opened[0], std::make_pair(RegistryRoot::kLocalMachine, kMachineKey));
  EXPECT_EQ(reg.opened[1], std::make_pair(RegistryRoot::kCurrentUser, kUserKey));
}

TEST(GetCleanInstalledFonts, ThisMachineWithoutRegistryGivesTheStandardNames) {
  // Uses the default reader, so this holds only where the machine's own font sources add no names
  // to the standard ones.
  EXPECT_EQ(get_clean_installed_fonts(), kStandardOrder);
}

TEST(GetCleanInstalledFonts, MergesCleansAndOrdersBothSources) {
  FakeRegistry reg;
  reg.add(RegistryRoot::kLocalMachine, kMachineKey,
          {"Arial (TrueType)", "Malgun Gothic Bold (TrueType)", "Sample Face (TrueType) (Extra)",
           "@Malgun Gothic (TrueType)", "Shared Face (TrueType)", "맑은 고딕 (TrueType)",
           "HYGothic-Extra (TrueType)", " (TrueType)", "Zapf Dingbats (TrueType)", "arial (TrueType)"});
  reg.add(RegistryRoot::kCurrentUser, kUserKey,
          {"Shared Face (OpenType)", "Rhythm Sans (TrueType)", "나눔손글씨 붓 (TrueType)",
           "@나눔고딕 (TrueType)", "Arial (TrueType)"});
  // Of fifteen raw values, two "@" names and one empty name are dropped, and "맑은 고딕", "Shared
  // Face" and "Arial" each merge with an equal name. "Arial" and "arial" both stay, because
  // duplicates are matched with case.
  std::vector<std::string> want = standard_with(
      {"HYGothic-Extra", "Malgun Gothic Bold", "Pretendard", "Pretendard Medium", "Pretendard SemiBold",
       "Rhythm Sans"},
      {"Arial", "Sample Face", "Shared Face", "Zapf Dingbats", "arial"});
  // The Hangul user font joins the Hangul group in code-point order.
  want.insert(std::find(want.begin(), want.end(), "나눔스퀘어"), "나눔손글씨 붓");
  EXPECT_EQ(scan(reg), want);
}

TEST(GetCleanInstalledFonts, KoreanWithoutHangulSortsAfterEveryHangulName) {
  FakeRegistry reg;
  reg.add(RegistryRoot::kCurrentUser, kUserKey, {"Malgun Gothic Bold (TrueType)", "Arial (TrueType)"});
  auto got = scan(reg);
  auto malgun = std::find(got.begin(), got.end(), "Malgun Gothic Bold");
  auto last_hangul = std::find(got.begin(), got.end(), "휴먼옛체");
  ASSERT_NE(malgun, got.end());
  // If "휴먼옛체" were missing, last_hangul would be the end iterator and this check would fail as
  // well.
  EXPECT_LT(last_hangul, malgun);
  // Latin capitals: "M" < "P", so it comes before Pretendard; Arial is last.
  EXPECT_EQ(*(malgun + 1), "Pretendard");
  EXPECT_EQ(got.back(), "Arial");
  // 26 standard names plus the two added here.
  EXPECT_EQ(got.size(), 28u);
}

TEST(GetCleanInstalledFonts, ANameInBothSourcesOrAStandardNameIsListedOnce) {
  FakeRegistry reg;
  reg.add(RegistryRoot::kLocalMachine, kMachineKey, {"Arial (TrueType)", "굴림 (TrueType)", "Pretendard (OpenType)"});
  reg.add(RegistryRoot::kCurrentUser, kUserKey, {"Arial (TrueType)", "Arial (OpenType)", "Arial"});
  // Duplicates are judged after cleaning: "Arial (TrueType)", "Arial (OpenType)" and "Arial" all
  // become one entry, and "Pretendard (OpenType)" merges into the standard name.
  EXPECT_EQ(scan(reg), standard_with(kPretendard, {"Arial"}));
}

TEST(GetCleanInstalledFonts, ASourceFailingMidwayKeepsWhatWasRead) {
  FakeRegistry reg;
  FakeKeyData machine;
  // The read at index 2 fails, so index 3 must not appear although it is readable and within the
  // count. The failure ends this source only; the user key is still read.
  machine.count = 4;
  machine.names = {std::string("Before One (TrueType)"), std::string("Before Two (TrueType)"), std::nullopt,
                   std::string("After Failure (TrueType)")};
  reg.keys[{RegistryRoot::kLocalMachine, kMachineKey}] = machine;
  // The count promises more values than can be read: the list ends there.
  FakeKeyData user;
  user.count = 5;
  user.names = {std::string("User Face (TrueType)")};
  reg.keys[{RegistryRoot::kCurrentUser, kUserKey}] = user;
  EXPECT_EQ(scan(reg), standard_with(kPretendard, {"Before One", "Before Two", "User Face"}));
}

TEST(GetCleanInstalledFonts, AnUnreadableValueCountSkipsOnlyThatSource) {
  FakeRegistry reg;
  FakeKeyData machine;
  machine.count = std::nullopt;
  // A readable name is present on purpose: without a count, none of the source's names may reach
  // the result.
  machine.names = {std::string("Hidden Face (TrueType)")};
  reg.keys[{RegistryRoot::kLocalMachine, kMachineKey}] = machine;
  reg.add(RegistryRoot::kCurrentUser, kUserKey, {"User Face (TrueType)"});
  EXPECT_EQ(scan(reg), standard_with(kPretendard, {"User Face"}));
}

TEST(GetCleanInstalledFonts, OtherNamesAreInCodePointOrder) {
  FakeRegistry reg;
  // Code-point order, not a locale's: capitals before small letters, Latin-1
  // before CJK, and a character beyond U+FFFF last.
  reg.add(RegistryRoot::kCurrentUser, kUserKey,
          {"\xF0\x9F\x98\x80 Emoji (TrueType)", "\xE6\xBC\xA2\xE5\xAD\x97 (TrueType)", "Zeta (TrueType)",
           "alpha (TrueType)", "\xC3\x89" "cole (TrueType)", "Beta (TrueType)"});
  auto got = scan(reg);
  // The six added names are the only ones that are not Korean, so they form the end of the list.
  std::vector<std::string> tail(got.end() - 6, got.end());
  // The literal is split after \x89 because the "c" that follows would otherwise be read as
  // another hex digit.
  EXPECT_EQ(tail, (std::vector<std::string>{"Beta", "Zeta", "alpha", "\xC3\x89" "cole",
                                            "\xE6\xBC\xA2\xE5\xAD\x97", "\xF0\x9F\x98\x80 Emoji"}));
}

TEST(ReadRegistryValueNames, ReturnsNamesInIndexOrderAndClosesTheKey) {
  FakeRegistry reg;
  reg.add(RegistryRoot::kCurrentUser, "Some\\Key", {"b", "a", "c"});
  FakeReader reader(reg);
  // The raw reader neither sorts nor cleans, so "b" stays ahead of "a".
  EXPECT_EQ(read_registry_value_names(reader, RegistryRoot::kCurrentUser, "Some\\Key"),
            (std::vector<std::string>{"b", "a", "c"}));
  // The same path under the other root does not exist, and a key that cannot be opened gives an
  // empty list.
  EXPECT_TRUE(read_registry_value_names(reader, RegistryRoot::kLocalMachine, "Some\\Key").empty());
  EXPECT_EQ(reg.open_keys, 0);
}

}  // namespace
}  // namespace ee
