#pragma once
// Helpers of the label category "Radio": measuring and shrinking text, and simple HTML.
#include <optional>
#include <string_view>

#include "ui/Font.h"

namespace ui {
class Label;
}

namespace tunora::UILabelRadio {

// The smallest point size shrinkFontToFitNumberOfLines goes down to when the text never fits.
inline constexpr double kMinimumShrinkPointSize = 8;

// Lines the text takes at the label's frame width: measured height over the font's line
// height, both truncated to whole points; 0 when the line height is below one point.
int lineCount(const ui::Label& label);
// One point smaller at a time while the text takes more than `lines` lines, down to
// kMinimumShrinkPointSize.
void shrinkFontToFitNumberOfLines(ui::Label& label, int lines);
// No text clears the label; a text with "<" and "/>" is read as the small HTML subset
// (scripts dropped, nothing loaded) with `font` over the whole text; anything else, and
// HTML that cannot be read, is set as plain text.
void setHtml(ui::Label& label, std::optional<std::string_view> html,
             std::optional<ui::Font> font = std::nullopt);
// An RTF text set as attributed text; text that cannot be read as RTF is logged and set as
// plain text.
void setRTF(ui::Label& label, std::string_view rtf);
// The height the label needs for its text at its width, with no line limit.
double optimalHeight(const ui::Label& label);

}  // namespace tunora::UILabelRadio
