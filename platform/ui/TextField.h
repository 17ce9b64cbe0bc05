#pragma once
// A single-line editable text control: text or attributed text, a placeholder, border
// styles, left and right views, a clear button and secure entry. While it is the first
// responder the window's keyboard text goes to it; edits pass the delegate and send the
// editing control events.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/AttributedString.h"
#include "ui/Control.h"

namespace ui {

class Button;
class TextField;

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad,
    WebSearch,
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };

// A range of the text in UTF-8 bytes.
struct TextRange {
    std::size_t location = 0, length = 0;
    bool operator==(const TextRange&) const = default;
};

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // An edit from the keyboard or the clear button: replace `range` with `replacement`.
    virtual bool textFieldShouldChangeCharactersInRange(TextField&, TextRange /*range*/,
                                                        std::string_view /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
public:
    using Ptr = std::shared_ptr<TextField>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<TextField>(frame); }
    explicit TextField(const Rect& frame = {});
    ~TextField() override;
    const char* className() const override { return "TextField"; }

    // --- content (setting from code sends no event and asks no delegate) ---
    const std::string& text() const { return text_; }
    void setText(std::string_view text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string_view placeholder);
    const std::optional<AttributedString>& attributedPlaceholder() const {
        return attributedPlaceholder_;
    }
    void setAttributedPlaceholder(std::optional<AttributedString> placeholder);
    bool hasText() const { return !text_.empty(); }

    // --- appearance ---
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);

    // --- accessory views ---
    const View::Ptr& leftView() const { return leftView_; }
    void setLeftView(View::Ptr view);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode mode);
    const View::Ptr& rightView() const { return rightView_; }
    void setRightView(View::Ptr view);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode mode);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    // The clear button, for tests and styling (shown per clearButtonMode).
    Button& clearButton() const { return *clearButton_; }

    // --- input traits (stored for the keyboard; the desktop has one keyboard) ---
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }

    // Not owned: the delegate outlives the field or clears itself.
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    bool isEditing() const { return editing_; }

    // --- geometry (subclasses move the text with insets) ---
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect editingRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const;
    virtual Rect leftViewRectForBounds(const Rect& bounds) const;
    virtual Rect rightViewRectForBounds(const Rect& bounds) const;
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;

    // --- responder ---
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Keyboard text; a newline is the return key.
    void insertText(std::string_view text) override;
    void deleteBackward() override;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;
    void setEnabled(bool enabled) override;

    static constexpr double kClearButtonSize = 19;

protected:
    void didTouchUpInside() override;
    void willMoveToWindow(Window* window) override;

private:
    // Offers an edit to the delegate and applies it; false when refused.
    bool replace(TextRange range, std::string_view replacement);
    void returnKeyPressed();
    void clearButtonTapped();
    bool showsView(TextFieldViewMode mode) const;
    bool showsClearButton() const;
    void updateAccessoryViews();
    AttributedString displayText() const;
    void textChanged();

    std::string text_;
    std::optional<AttributedString> attributed_;
    std::string placeholder_;
    std::optional<AttributedString> attributedPlaceholder_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    View::Ptr leftView_, rightView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    std::shared_ptr<Button> clearButton_;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    TextFieldDelegate* delegate_ = nullptr;
    bool editing_ = false;
};

}  // namespace ui
