#pragma once
// A view of multi-line text from the top left, optionally editable through the keyboard
// (the window's text input goes to it while it is first responder).
#include <functional>
#include <optional>
#include <string>

#include "ui/AttributedString.h"
#include "ui/View.h"

namespace ui {

class TextView : public View {
public:
    using Ptr = std::shared_ptr<TextView>;
    explicit TextView(const Rect& frame = {});
    const char* className() const override { return "TextView"; }

    const std::string& text() const { return text_; }
    void setText(std::string_view text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(const EdgeInsets& inset);
    // How the text is set inside the insets: a line limit (0: none) with how the last line
    // ends when the text runs on, and the padding at both ends of each line.
    struct TextContainer {
        int maximumNumberOfLines = 0;
        LineBreakMode lineBreakMode = LineBreakMode::ByWordWrapping;
        double lineFragmentPadding = 5;
        bool operator==(const TextContainer&) const = default;
    };
    const TextContainer& textContainer() const { return container_; }
    void setTextContainer(const TextContainer& container);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    // Called after each edit from the keyboard.
    void setTextDidChangeHandler(std::function<void(TextView&)> handler) {
        didChange_ = std::move(handler);
    }

    Size sizeThatFits(Size size) const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;

    bool canBecomeFirstResponder() const override { return editable_; }
    void insertText(std::string_view text) override;
    void deleteBackward() override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;

private:
    TextContainer container_;
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFontOfSize(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    EdgeInsets inset_{8, 0, 8, 0};
    bool editable_ = true;
    bool selectable_ = true;
    std::function<void(TextView&)> didChange_;
};

}  // namespace ui
