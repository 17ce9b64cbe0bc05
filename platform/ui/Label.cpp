/*
 * Measures and draws plain or attributed text and remembers the last size measured for layout.
 * Setters that can alter that size go through contentChanged, which forgets it, asks for a redraw
 * and invalidates the intrinsic size; setters that affect only the look just redraw. Layout,
 * drawing and the truncation test each build a TextLayoutSpec from the label's fields. Drawing and
 * the truncation test also apply actualScaleFactor, which in turn relies on sizeThatFits for the
 * unshrunk width.
 */
#include "ui/Label.h"

#include <cmath>
#include <limits>

#include "ui/internal/TextLayout.h"

namespace ui {

Label::Label(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::contentChanged() {
    // The remembered size is keyed by width alone, so it would be returned for the new text or
    // font if it were not dropped here.
    measured_.reset();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

// Setting what a label already shows is free: a row filled again with the same content
// keeps its drawn text.
void Label::setText(std::string_view text) {
    // The same string still has to go through when attributed text is set, so that its attributes
    // are dropped.
    if (!attributed_ && text_ == text) return;
    text_ = std::string(text);
    attributed_.reset();
    contentChanged();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    // Passing no value while plain text is showing is not a repeat: it clears that text, hence the
    // second test.
    if (attributed_ == text && (attributed_ || text_.empty())) return;
    attributed_ = std::move(text);
    // text_ mirrors the attributed string, so text() and the empty checks work for both kinds.
    text_ = attributed_ ? attributed_->string() : std::string();
    contentChanged();
}

void Label::setFont(const Font& font) {
    if (font_ == font) return;
    font_ = font;
    contentChanged();
}

void Label::setTextColor(Color color) {
    if (textColor_ == color) return;
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    if (numberOfLines_ == std::max(0, lines)) return;
    numberOfLines_ = std::max(0, lines);
    contentChanged();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    if (lineBreakMode_ == mode) return;
    lineBreakMode_ = mode;
    contentChanged();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    if (adjustsFontSize_ == adjusts) return;
    adjustsFontSize_ = adjusts;
    // Shrinking is applied when drawing and does not enter sizeThatFits, so the remembered size
    // stays valid.
    setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double factor) {
    if (minimumScaleFactor_ == factor) return;
    minimumScaleFactor_ = factor;
    setNeedsDisplay();
}

void Label::setPreferredMaxLayoutWidth(double width) {
    // The remembered size can stay: a different width simply misses it.
    preferredMaxLayoutWidth_ = width;
    invalidateIntrinsicContentSize();
}

void Label::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setNeedsDisplay();
}

AttributedString Label::displayText() const {
    if (attributed_) return *attributed_;
    return AttributedString(text_);
}

Size Label::measure(const AttributedString& text, const Font& font, double width, int numberOfLines,
                    LineBreakMode mode) {
    TextLayoutSpec spec;
    spec.text = text;
    spec.font = font;
    spec.width = width;
    spec.numberOfLines = numberOfLines;
    spec.lineBreakMode = mode;
    return measureText(spec).size;
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    // Layout asks again and again for the same width; shaping text is the costly part.
    double width = numberOfLines_ == 1 ? -1 : (size.width > 0 ? size.width : -1);
    // For a single line the key is -1 whatever width was asked, so all requests share one entry.
    // Otherwise a width of zero or less means no limit and also becomes -1.
    if (measured_ && measured_->first == width) return measured_->second;
    TextLayoutSpec spec;
    spec.text = displayText();
    spec.font = font_;
    spec.numberOfLines = numberOfLines_;
    spec.lineBreakMode = numberOfLines_ == 1 ? LineBreakMode::ByClipping : lineBreakMode_;
    spec.width = numberOfLines_ == 1 ? -1 : (size.width > 0 ? size.width : -1);
    // With several lines, modes other than character wrapping are measured as word wrapping, so
    // the size is that of the wrapped lines.
    if (numberOfLines_ != 1 && spec.lineBreakMode != LineBreakMode::ByCharWrapping)
        spec.lineBreakMode = LineBreakMode::ByWordWrapping;
    measured_.emplace(width, measureText(spec).size);
    return measured_->second;
}

Size Label::intrinsicContentSize() const {
    // The preferred width wins, then the current width; with neither, the text is measured
    // unwrapped.
    double width = -1;
    if (numberOfLines_ != 1) {
        if (preferredMaxLayoutWidth_ > 0)
            width = preferredMaxLayoutWidth_;
        else if (bounds().size.width > 0)
            width = bounds().size.width;
    }
    if (text_.empty()) return {0, 0};
    return sizeThatFits({width, std::numeric_limits<double>::max()});
}

void Label::boundsSizeDidChange(Size oldSize) {
    // With a preferred width set, intrinsicContentSize ignores the bounds, so a new width needs no
    // new layout.
    View::boundsSizeDidChange(oldSize);
    // Wrapping text gets taller or shorter with the width.
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ <= 0 &&
        oldSize.width != bounds().size.width)
        invalidateIntrinsicContentSize();
}

Rect Label::textRectForBounds(const Rect& bounds, int) const { return bounds; }

double Label::actualScaleFactor() const {
    if (!adjustsFontSize_ || minimumScaleFactor_ <= 0 || minimumScaleFactor_ >= 1 || text_.empty())
        return 1;
    double width = bounds().size.width;
    if (width <= 0) return 1;
    double natural = sizeThatFits({-1, 0}).width;
    if (numberOfLines_ != 1 || natural <= width) return 1;
    // Shrink in half-point steps until the line fits or the minimum is reached.
    for (double size = font_.pointSize() - 0.5; size >= font_.pointSize() * minimumScaleFactor_;
         size -= 0.5) {
        // At 17 points with a minimum of 0.5 the sizes tried are 16.5, 16 and so on down to 8.5. A
        // line that first fits at 14 gives 14 / 17, about 0.82.
        AttributedString t = displayText();
        TextAttributes a;
        a.font = font_.fontWithSize(size);
        // Attributed text is left as it is; the trial size reaches it only through the font
        // argument of measure.
        if (!attributed_) t.addAttributes(a);
        if (measure(t, font_.fontWithSize(size), -1, 1, LineBreakMode::ByClipping).width <= width)
            return size / font_.pointSize();
    }
    return minimumScaleFactor_;
}

void Label::draw(void* cairo, const Rect& bounds) const {
    drawTextInRect(cairo, textRectForBounds(bounds, numberOfLines_));
}

void Label::drawTextInRect(void* cairo, const Rect& rect) const {
    TextLayoutSpec spec;
    spec.text = displayText();
    double scale = actualScaleFactor();
    spec.font = scale < 1 ? font_.fontWithSize(font_.pointSize() * scale) : font_;
    bool dark = traitCollection().isDark();
    spec.dark = dark;
    // The colour is resolved at draw time, so it follows the light or dark appearance in force
    // then.
    spec.color = textColor_.resolved(dark);
    if (!enabled_) spec.color = spec.color.withAlpha(spec.color.a * 0.44);
    spec.alignment = alignment_;
    spec.numberOfLines = numberOfLines_;
    spec.lineBreakMode = lineBreakMode_;
    spec.width = rect.size.width;
    drawText(cairo, spec, rect, true);
}

bool Label::isTruncated() const {
    if (text_.empty()) return false;
    TextLayoutSpec spec;
    spec.text = displayText();
    // This is the scale drawing uses, so a line that fits after shrinking does not count as
    // truncated.
    double scale = actualScaleFactor();
    spec.font = scale < 1 ? font_.fontWithSize(font_.pointSize() * scale) : font_;
    spec.numberOfLines = numberOfLines_;
    spec.lineBreakMode = lineBreakMode_;
    Rect r = textRectForBounds(bounds(), numberOfLines_);
    spec.width = r.size.width;
    TextMeasure m = measureText(spec);
    // Lines may also be cut off by the height alone. Half a point of slack absorbs rounding: text
    // 40.4 high fits in 40, text 40.6 high does not.
    return m.truncated || m.size.height > r.size.height + 0.5;
}

int Label::requiredLineCount() const {
    if (text_.empty()) return 0;
    TextLayoutSpec spec;
    spec.text = displayText();
    spec.font = font_;
    // The line limit, the label's own break mode and any shrinking are left out, so the count is
    // for full-size, word-wrapped text.
    spec.numberOfLines = 0;
    spec.lineBreakMode = LineBreakMode::ByWordWrapping;
    spec.width = textRectForBounds(bounds(), 0).size.width;
    return measureText(spec).totalLines;
}

}  // namespace ui
