#pragma once
// The installed font family names offered to the host, Korean fonts first.
#include "font_scanner/registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ee {

struct InstalledFontsOptions {
  // Where the font value names are read; nullptr reads this machine's registry.
  RegistryReader* reader = nullptr;
};

// Font names from the machine-wide and per-user font keys of the registry,
// merged with the standard Korean publishing fonts, without duplicates:
// Korean names first (those holding Hangul before the others), each group in
// code-point order. Never fails because of the registry.
std::vector<std::string> get_clean_installed_fonts(const InstalledFontsOptions& opts = {});

// The family name a font value name stands for: the text before the first
// " (" with white space trimmed, e.g. "Sample Face (TrueType) (Extra)" gives
// "Sample Face". nullopt for names that are dropped: empty ones and
// vertical-writing faces ("@Batang").
std::optional<std::string> clean_font_value_name(std::string_view value_name);

// The Korean publishing fonts that are always offered, in their list order.
const std::vector<std::string>& standard_font_names();

// True when the name holds a precomposed Hangul syllable (U+AC00..U+D7A3).
bool has_hangul_syllable(std::string_view name);

// True when the name holds Hangul or its lower-cased form contains one of the
// Korean vendor / family markers ("malgun", "nanum", "hy", ...).
bool is_korean_font_name(std::string_view name);

// Orders names the way the list is returned (see above), dropping repeats.
std::vector<std::string> order_font_names(std::vector<std::string> names);

}  // namespace ee
