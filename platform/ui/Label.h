#pragma once
// A view that shows one or more lines of text: plain text with a font, colour and
// alignment, or attributed text; line limits, wrapping and truncation; shrinking to a
// minimum scale factor. Text is centred vertically in the bounds.
#include <optional>
#include <string>

#include "ui/AttributedString.h"
#include "ui/View.h"

namespace ui {

class Label : public View {
public:
    using Ptr = std::shared_ptr<Label>;
    explicit Label(const Rect& frame = {});
    const char* className() const override { return "Label"; }

    const std::string& text() const { return text_; }
    virtual void setText(std::string_view text);
    // Attributed text wins over the plain properties where it sets an attribute.
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    virtual void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return font_; }
    virtual void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor);
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;

    // Where the text goes inside the bounds (subclasses add insets).
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    virtual void drawTextInRect(void* cairo, const Rect& rect) const;

    // Whether the text does not fit the current bounds (ellipsis or lines cut off).
    bool isTruncated() const;
    // The number of lines the text takes at the current width with no line limit.
    int requiredLineCount() const;
    // The font scale used when shrinking to fit (1 when the text fits).
    double actualScaleFactor() const;

    // Size of text with a font inside a width (<= 0: none) and a line limit (0: none).
    static Size measure(const AttributedString& text, const Font& font, double width,
                        int numberOfLines, LineBreakMode mode = LineBreakMode::ByWordWrapping);

protected:
    void boundsSizeDidChange(Size oldSize) override;
    void contentChanged();
    AttributedString displayText() const;

private:
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::ByTruncatingTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    double preferredMaxLayoutWidth_ = 0;
    bool enabled_ = true;
    mutable std::optional<std::pair<double, Size>> measured_;  // width asked -> size
};

}  // namespace ui
