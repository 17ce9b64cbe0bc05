#pragma once
// Internal: measuring and drawing attributed text with Pango. Layouts use a private font
// map with hinting off and unrounded glyph positions, so measurements do not depend on
// the drawing scale and renders are the same on every machine with the same fonts.
#include <cstddef>
#include <string>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Geometry.h"

namespace ui {

struct TextLayoutSpec {
    AttributedString text;
    Font font;                     // for ranges without a font
    Color color = Color::black();  // for ranges without a colour
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::ByTruncatingTail;
    int numberOfLines = 1;  // 0: unlimited
    double width = -1;      // wrapping width; <= 0: none
    bool dark = false;      // which value of the runs' dynamic colours is drawn
};

struct TextMeasure {
    Size size;           // ceiled to half points
    int lineCount = 0;   // lines shown
    int totalLines = 0;  // lines the text needs at this width
    bool truncated = false;
};

// Loads the font configuration and makes the font map (once), so that the first text drawn
// does not pay for them, then resolves the system font's common cuts and loads the locale's
// date formatting data and strings tables on a thread of its own.
// Text is measured and drawn under one lock, from any thread.
void prepareFonts();
TextMeasure measureText(const TextLayoutSpec& spec);
// Draws into a cairo_t at `rect` (text vertically centred when `centreVertically`).
void drawText(void* cairo, const TextLayoutSpec& spec, const Rect& rect, bool centreVertically);
// Layouts shaped on this thread so far (each measure or draw that did not find its text's
// layout kept shapes one).
long textShapingsOnThisThread();
// On by default: shaped layouts are kept for the next measure or draw of the same text. Off,
// every measure and draw shapes anew, the base colour set in the layout. Clears what is kept.
void setKeepsTextLayoutsForTesting(bool keeps);
struct TextLine {
    std::size_t start = 0, length = 0;  // bytes of the laid-out text
    double width = 0;
};
struct TextLines {
    std::string text;  // what was laid out: the text, or its start and an ellipsis past the bound
    std::vector<TextLine> lines;  // as measured and drawn (also those past a line limit)
};
// The lines `spec` is broken into, for tests.
TextLines layOutLinesForTesting(const TextLayoutSpec& spec);
// On by default: a word wider than its line is broken here, in one pass. Off, Pango breaks it
// itself, as it did (in time growing with the square of its length). Clears what is kept.
void setBreaksLongWordsForTesting(bool breaks);
// Font metrics through Pango (ascent, descent as positive numbers, line height).
void fontMetrics(const Font& font, double& ascent, double& descent, double& lineHeight);

}  // namespace ui
