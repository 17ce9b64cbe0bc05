#pragma once
// The string category "Time" as the search screens use it: a text with the words of a
// search marked in bold.
#include <string_view>

#include "ui/AttributedString.h"
#include "ui/Font.h"

namespace tunora::Time {

// An attributed copy of `text` whose every occurrence of each word of `search` (split at
// single spaces; case folded, diacritics not) has the bold variant of `font` at its size.
// Empty words (two spaces in a row) match nothing.
ui::AttributedString highlightedForString(std::string_view text, std::string_view search,
                                          const ui::Font& font);
// The bold variant of a font, kept per font name (main thread).
ui::Font boldVariant(const ui::Font& font);

}  // namespace tunora::Time
