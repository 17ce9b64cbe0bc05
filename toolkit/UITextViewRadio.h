#pragma once
// Helpers of the text-view category "Radio".
#include <optional>
#include <string_view>

#include "ui/Font.h"

namespace ui {
class TextView;
}

namespace tunora::UITextViewRadio {

// No text clears the view; a text with "<" and a closing ("</") or self-closing ("/>") tag
// is read as the small HTML subset (scripts dropped, nothing loaded), with `font` over the
// whole text and the text colour grey80; anything else, and HTML that cannot be read, is
// set as plain text.
void setHtml(ui::TextView& view, std::optional<std::string_view> html,
             std::optional<ui::Font> font = std::nullopt);

}  // namespace tunora::UITextViewRadio
