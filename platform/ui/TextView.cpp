/*
 * Keeps a plain string and an optional styled string for one block of text, and measures and draws
 * whichever applies. The styled string wins when present, and the plain one mirrors its
 * characters, so text() is right in both cases. Setters store a value and request a redraw;
 * keyboard edits change the plain string, drop the styling and then notify the handler.
 */
#include "ui/TextView.h"

#include "ui/internal/TextLayout.h"

namespace ui {

TextView::TextView(const Rect& frame) : View(frame) {}

void TextView::setText(std::string_view text) {
    text_ = std::string(text);
    attributed_.reset();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void TextView::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    // Passing nullopt clears the plain text too, rather than bringing back an earlier setText
    // value.
    text_ = attributed_ ? attributed_->string() : std::string();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    // Setting the font restyles attributed text too, as on the platform.
    if (attributed_) {
        TextAttributes a;
        a.font = font;
        attributed_->addAttributes(a);
    }
    setNeedsDisplay();
}

void TextView::setTextColor(Color color) {
    textColor_ = color;
    if (attributed_) {
        TextAttributes a;
        a.foregroundColor = color;
        attributed_->addAttributes(a);
    }
    setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    inset_ = inset;
    setNeedsDisplay();
}

void TextView::setTextContainer(const TextContainer& container) {
    if (container_ == container) return;
    container_ = container;
    // A negative limit becomes 0, which means no limit: -3 is stored as 0.
    container_.maximumNumberOfLines = std::max(0, container_.maximumNumberOfLines);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// Returns the proposed width unchanged, or the current width when none is proposed; only the
// height is measured.
Size TextView::sizeThatFits(Size size) const {
    TextLayoutSpec spec;
    spec.text = attributed_ ? *attributed_ : AttributedString(text_);
    spec.font = font_;
    spec.numberOfLines = container_.maximumNumberOfLines;
    spec.lineBreakMode = container_.lineBreakMode;
    double width = size.width > 0 ? size.width : bounds().size.width;
    // Must match the width draw() lays out in, or lines would wrap differently from the
    // measurement. With 200 points, zero side insets and padding 5, text gets 190.
    spec.width = width - inset_.left - inset_.right - 2 * container_.lineFragmentPadding;
    Size text = measureText(spec).size;
    double h = std::max(text.height, font_.lineHeight()) + inset_.top + inset_.bottom;
    // Rounds up to a half point: 30.2 doubles to 60.4, rises to 61 and gives 30.5.
    return {width, std::ceil(h * 2) / 2};
}

void TextView::draw(void* cairo, const Rect& bounds) const {
    TextLayoutSpec spec;
    spec.text = attributed_ ? *attributed_ : AttributedString(text_);
    spec.font = font_;
    spec.dark = traitCollection().isDark();
    spec.color = textColor_.resolved(spec.dark);
    spec.alignment = alignment_;
    spec.numberOfLines = container_.maximumNumberOfLines;
    spec.lineBreakMode = container_.lineBreakMode;
    Rect r = bounds.inset(inset_).insetBy(container_.lineFragmentPadding, 0);
    spec.width = r.size.width;
    drawText(cairo, spec, r, false);
}

void TextView::insertText(std::string_view text) {
    if (!editable_) return;
    attributed_.reset();
    text_ += text;
    setNeedsDisplay();
    // Runs last so the handler sees the finished edit. setText does not call it.
    if (didChange_) didChange_(*this);
}

void TextView::deleteBackward() {
    if (!editable_ || text_.empty()) return;
    attributed_.reset();
    // Remove one UTF-8 character.
    std::size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    // The loop has stepped back over continuation bytes to the lead byte, so for C3 A9 both bytes
    // go.
    text_.erase(i);
    setNeedsDisplay();
    if (didChange_) didChange_(*this);
}

void TextView::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    if (editable_) becomeFirstResponder();
    View::touchesEnded(touches, event);
}

}  // namespace ui
