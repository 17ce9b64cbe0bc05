/*
 * Holds one line of UTF-8 text, edits it at its end and draws it with a placeholder, insertion
 * point and accessory views. Keyboard input passes from insertText or deleteBackward to replace,
 * which asks the delegate, changes text_, refreshes the view and sends the changed event. Setters
 * called from code skip the delegate and the event. text_ is the plain copy that edits work on,
 * and attributed_, when set, is its styled twin. editing_ follows the first responder state and,
 * with the text, decides which accessory views show and where the text may go.
 */
#include "ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "ui/Button.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "ui/internal/CairoUtil.h"
#include "ui/internal/TextLayout.h"

namespace ui {

namespace {
// Text inset from the edges for the bordered styles.
constexpr double kBorderedInset = 7;
// Kept on both sides of the clear button: towards the field's edge and towards the text.
constexpr double kClearButtonMargin = 5;
const Color kPlaceholderColor = Color::rgb255(60, 60, 67, 0.3);
const Color kBorderColor = Color::white(0.8);

// UTF-8 continuation bytes have the form 10xxxxxx, so the loop steps back over them to the lead
// byte. For the bytes 61 C3 A9 and end 3 it skips A9 and returns 1, which keeps a deletion from
// leaving half a character. The unit is a code point, so a combining accent counts as its own
// character.
std::size_t previousCharacterStart(const std::string& s, std::size_t end) {
    if (end == 0) return 0;
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

// Counts each byte that is not a continuation byte, so 61 C3 A9 gives 2.
std::size_t characterCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

// The clear button exists for the field's whole life and is only hidden or shown, so the other
// methods use it without a null check.
TextField::TextField(const Rect& frame) : Control(frame) {
    clearButton_ = std::make_shared<Button>(ButtonType::Custom);
    clearButton_->setImage(Image::systemImageNamed("xmark.circle.fill"));
    clearButton_->setTintColor(Color::rgb255(142, 142, 147));
    clearButton_->setAccessibilityLabel("Clear text");
    clearButton_->setHidden(true);
    clearButton_->addTarget(this, ControlEventTouchUpInside,
                            [this](Control&, unsigned) { clearButtonTapped(); });
    addSubview(clearButton_);
}

TextField::~TextField() = default;

// --- content ---

void TextField::setText(std::string_view text) {
    text_ = std::string(text);
    attributed_.reset();
    textChanged();
}

void TextField::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    // Passing nothing empties the plain text too, which keeps both copies in step.
    text_ = attributed_ ? attributed_->string() : std::string();
    textChanged();
}

void TextField::setPlaceholder(std::string_view placeholder) {
    placeholder_ = std::string(placeholder);
    attributedPlaceholder_.reset();
    setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(std::optional<AttributedString> placeholder) {
    attributedPlaceholder_ = std::move(placeholder);
    placeholder_ = attributedPlaceholder_ ? attributedPlaceholder_->string() : std::string();
    setNeedsDisplay();
}

// The accessory views depend on the text as well: the clear button must appear with the first
// character and go with the last.
void TextField::textChanged() {
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
    updateAccessoryViews();
}

// --- appearance ---

void TextField::setFont(const Font& font) {
    font_ = font;
    // Attributed text carries its own attributes, so the new font has to be put on it as well as
    // in font_.
    if (attributed_) {
        TextAttributes a;
        a.font = font;
        attributed_->addAttributes(a);
    }
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void TextField::setTextColor(Color color) {
    textColor_ = color;
    if (attributed_) {
        TextAttributes a;
        a.foregroundColor = color;
        attributed_->addAttributes(a);
    }
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    auto* l = layer().get();
    switch (style) {
        case TextBorderStyle::None:
            l->setBorderWidth(0);
            l->setCornerRadius(0);
            break;
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel:
            l->setBorderWidth(1);
            l->setBorderColor(style == TextBorderStyle::Line ? Color::black() : kBorderColor);
            l->setCornerRadius(0);
            break;
        case TextBorderStyle::RoundedRect:
            l->setBorderWidth(0.5);
            l->setBorderColor(kBorderColor);
            l->setCornerRadius(5);
            // White is only a default: a background that was already set is kept.
            if (!backgroundColor()) setBackgroundColor(Color::white());
            break;
    }
    // The style also decides the text inset and the fitting size, so a new border means new layout
    // and a new intrinsic size, not just a redraw.
    setNeedsLayout();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

// --- accessory views ---

void TextField::setLeftView(View::Ptr view) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    if (leftView_) addSubview(leftView_);
    // Applies the current mode to the new view. The mode starts as Never, so the view stays hidden
    // until a mode is set.
    updateAccessoryViews();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
    leftViewMode_ = mode;
    updateAccessoryViews();
}

void TextField::setRightView(View::Ptr view) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(view);
    if (rightView_) addSubview(rightView_);
    updateAccessoryViews();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
    rightViewMode_ = mode;
    updateAccessoryViews();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    updateAccessoryViews();
}

bool TextField::showsView(TextFieldViewMode mode) const {
    switch (mode) {
        case TextFieldViewMode::Never:
            return false;
        case TextFieldViewMode::WhileEditing:
            return editing_;
        case TextFieldViewMode::UnlessEditing:
            return !editing_;
        case TextFieldViewMode::Always:
            return true;
    }
    return false;
}

// The clear button shows only over some text.
bool TextField::showsClearButton() const { return hasText() && showsView(clearButtonMode_); }

// Must run after any change to the text, the editing state, a mode or an accessory view, since
// visibility is stored in the views and not worked out when drawing.
void TextField::updateAccessoryViews() {
    if (leftView_) leftView_->setHidden(!showsView(leftViewMode_));
    // The clear button takes the right view's place while it shows.
    bool clear = showsClearButton();
    clearButton_->setHidden(!clear);
    if (rightView_) rightView_->setHidden(clear || !showsView(rightViewMode_));
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    setNeedsDisplay();
}

// --- geometry ---

static double horizontalInset(TextBorderStyle style) {
    return style == TextBorderStyle::None ? 0 : kBorderedInset;
}

Rect TextField::leftViewRectForBounds(const Rect& b) const {
    if (!leftView_) return {b.origin.x, b.origin.y, 0, b.size.height};
    Size s = leftView_->frame().size;
    return {b.origin.x, b.origin.y + std::round((b.size.height - s.height) / 2), s.width, s.height};
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
    if (!rightView_) return {b.maxX(), b.origin.y, 0, b.size.height};
    Size s = rightView_->frame().size;
    return {b.maxX() - s.width, b.origin.y + std::round((b.size.height - s.height) / 2), s.width,
            s.height};
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
    double d = kClearButtonSize;
    return {b.maxX() - kClearButtonMargin - d, b.origin.y + std::round((b.size.height - d) / 2), d,
            d};
}

// The text gets what the visible accessories leave. In a RoundedRect field 200 wide with the clear
// button showing, the button starts at 200 - 5 - 19 = 176, so the text runs from 7 to 171 and is
// 164 wide. A left view 30 wide moves the start to 30, not 37, because the larger of view and
// inset wins. The width stops at zero when the accessories meet.
Rect TextField::textRectForBounds(const Rect& b) const {
    double inset = horizontalInset(borderStyle_);
    double left = b.origin.x + inset, right = b.maxX() - inset;
    if (leftView_ && showsView(leftViewMode_))
        left = std::max(left, leftViewRectForBounds(b).maxX());
    if (showsClearButton())
        right = std::min(right, clearButtonRectForBounds(b).minX() - kClearButtonMargin);
    else if (rightView_ && showsView(rightViewMode_))
        right = std::min(right, rightViewRectForBounds(b).minX());
    return {left, b.origin.y, std::max(0.0, right - left), b.size.height};
}

Rect TextField::editingRectForBounds(const Rect& b) const { return textRectForBounds(b); }
Rect TextField::placeholderRectForBounds(const Rect& b) const { return textRectForBounds(b); }

Size TextField::sizeThatFits(Size) const {
    TextLayoutSpec spec;
    spec.text = displayText();
    spec.font = font_;
    Size t = measureText(spec).size;
    double w = t.width + 2 * horizontalInset(borderStyle_);
    if (leftView_ && showsView(leftViewMode_)) w += leftView_->frame().size.width;
    if (rightView_ && showsView(rightViewMode_)) w += rightView_->frame().size.width;
    double h = std::max(t.height, font_.lineHeight());
    if (borderStyle_ == TextBorderStyle::RoundedRect) h = std::max(h + 4, 34.0);
    return {std::ceil(w), std::ceil(h)};
}

Size TextField::intrinsicContentSize() const { return sizeThatFits({}); }

void TextField::layoutSubviews() {
    Control::layoutSubviews();
    Rect b = bounds();
    if (leftView_) leftView_->setFrame(leftViewRectForBounds(b));
    if (rightView_) rightView_->setFrame(rightViewRectForBounds(b));
    clearButton_->setFrame(clearButtonRectForBounds(b));
}

// Secure text becomes one bullet per code point, so a two-byte character shows one bullet. Its
// attributed styling is left out.
AttributedString TextField::displayText() const {
    if (!secure_) return attributed_ ? *attributed_ : AttributedString(text_);
    std::string dots;
    for (std::size_t i = 0, n = characterCount(text_); i < n; ++i) dots += "\u2022";
    return AttributedString(dots);
}

void TextField::draw(void* cairo, const Rect& b) const {
    Control::draw(cairo, b);
    bool dark = traitCollection().isDark();
    TextLayoutSpec spec;
    spec.font = font_;
    spec.alignment = alignment_;
    spec.lineBreakMode = LineBreakMode::ByTruncatingTail;
    spec.numberOfLines = 1;
    Rect r;
    // The placeholder depends only on empty text, so it stays visible during editing until the
    // first character arrives.
    if (text_.empty()) {
        r = placeholderRectForBounds(b);
        spec.text =
            attributedPlaceholder_ ? *attributedPlaceholder_ : AttributedString(placeholder_);
        spec.color = kPlaceholderColor.resolved(dark);
    } else {
        r = editing_ ? editingRectForBounds(b) : textRectForBounds(b);
        spec.text = displayText();
        spec.color = textColor_.resolved(dark);
        // Cutting the head keeps the end of a long text in view, which is where typing happens.
        if (editing_) spec.lineBreakMode = LineBreakMode::ByTruncatingHead;
    }
    spec.width = r.size.width;
    spec.dark = dark;
    if (!spec.text.empty()) drawText(cairo, spec, r, true);
    if (!editing_ || !isEnabled()) return;
    // The insertion point sits after the text (edits happen at the end).
    double textWidth = text_.empty() ? 0 : std::min(measureText(spec).size.width, r.size.width);
    // With a text area from 7 to 171 and text 60 wide, the insertion point is at 67 by default, at
    // 89 + 30 = 119 when centred and at 171 when right-aligned. The width was capped to the area,
    // so long text cannot push it outside.
    double x = r.origin.x + textWidth;
    if (alignment_ == TextAlignment::Center) x = r.midX() + textWidth / 2;
    if (alignment_ == TextAlignment::Right) x = r.maxX();
    double h = font_.lineHeight();
    auto* cr = static_cast<cairo_t*>(cairo);
    setSource(cr, tintColor().resolved(dark));
    cairo_rectangle(cr, std::round(x), r.midY() - h / 2, 2, h);
    cairo_fill(cr);
}

void TextField::setEnabled(bool enabled) {
    // Editing is asked to end while the control is still enabled, so the end callbacks run before
    // the change.
    if (!enabled && editing_) resignFirstResponder();
    Control::setEnabled(enabled);
}

// --- responder ---

bool TextField::canBecomeFirstResponder() const { return isEnabled() && window() != nullptr; }

// The delegate is asked only once the field is able to take focus. editing_ has to be set before
// updateAccessoryViews, which reads it, and the delegate and event come last so that they see the
// finished state.
bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    editing_ = true;
    updateAccessoryViews();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    // A refusal leaves the field first responder and still editing, so callers cannot count on
    // this call to end it.
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    Responder::resignFirstResponder();
    editing_ = false;
    updateAccessoryViews();
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

void TextField::willMoveToWindow(Window* window) {
    Control::willMoveToWindow(window);
    // Leaving the window ends editing, whatever the delegate says.
    if (!window && editing_) {
        // With the delegate taken away, resignFirstResponder has nobody to ask for permission. The
        // delegate is then put back and told directly, so here it hears of the end after the
        // control event, not before it.
        auto* d = delegate_;
        delegate_ = nullptr;
        resignFirstResponder();
        delegate_ = d;
        if (d) d->textFieldDidEndEditing(*this);
    }
}

void TextField::didTouchUpInside() { becomeFirstResponder(); }

// Clamping the location first keeps the subtraction for the length from wrapping. For a text of 5
// bytes, {3, 10} becomes {3, 2}, and the delegate sees this clamped range.
bool TextField::replace(TextRange range, std::string_view replacement) {
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRange(*this, range, replacement))
        return false;
    // Typed text takes the field's own attributes.
    attributed_.reset();
    text_.replace(range.location, range.length, replacement);
    textChanged();
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

void TextField::insertText(std::string_view text) {
    if (!editing_) return;
    // A single-line field: each newline is the return key.
    while (!text.empty()) {
        auto nl = text.find_first_of("\r\n");
        std::string_view part = text.substr(0, nl);
        // For "ab\ncd", "ab" is appended, the return key is handled and "cd" follows if the field
        // is still editing. A refused part drops the rest of the input, later newlines included.
        if (!part.empty() && !replace({text_.size(), 0}, part)) return;
        if (nl == std::string_view::npos) return;
        returnKeyPressed();
        // The return key can end editing, and the remaining text must not land in a field that has
        // lost focus.
        if (!editing_) return;
        text.remove_prefix(nl + 1);
    }
}

void TextField::deleteBackward() {
    if (!editing_ || text_.empty()) return;
    std::size_t start = previousCharacterStart(text_, text_.size());
    // Deletion is a replacement with nothing, so the delegate can refuse it like typed text.
    replace({start, text_.size() - start}, "");
}

void TextField::returnKeyPressed() {
    if (delegate_ && !delegate_->textFieldShouldReturn(*this)) return;
    // Listening for end-on-exit dismisses the keyboard, as on the platform.
    bool dismisses = allControlEvents() & ControlEventEditingDidEndOnExit;
    // An event handler may release the last outside reference to the field. This one keeps it
    // alive for the resignFirstResponder call below. The choice to dismiss was read before
    // sending, so handlers that change the targets do not affect it.
    auto self = shared_from_this();
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    if (dismisses) resignFirstResponder();
}

// Asks textFieldShouldClear, not the range question that replace uses. The clearing goes on even
// if the field does not become first responder.
void TextField::clearButtonTapped() {
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return;
    if (!editing_) becomeFirstResponder();
    // Checked after editing begins, because the begin callbacks may have emptied the text; then no
    // changed event is sent.
    if (text_.empty()) return;
    attributed_.reset();
    text_.clear();
    textChanged();
    sendActionsForControlEvents(ControlEventEditingChanged);
}

}  // namespace ui
