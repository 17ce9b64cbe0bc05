#pragma once
// Text with attributes on ranges: font, colours, paragraph style, kerning, underline,
// strikethrough and links. Ranges are in UTF-8 bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "ui/Color.h"
#include "ui/Font.h"

namespace ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
    ByWordWrapping = 0,
    ByCharWrapping,
    ByClipping,
    ByTruncatingHead,
    ByTruncatingTail,
    ByTruncatingMiddle
};

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    double lineSpacing = 0;
    double paragraphSpacing = 0;
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double lineHeightMultiple = 0;
    LineBreakMode lineBreakMode = LineBreakMode::ByWordWrapping;
    bool operator==(const ParagraphStyle&) const = default;
};

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<double> kern;
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    std::optional<std::string> link;
    // Fields set in `other` replace ours.
    void merge(const TextAttributes& other);
    bool operator==(const TextAttributes&) const = default;
};

class AttributedString {
public:
    struct Run {
        std::size_t start = 0, length = 0;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, TextAttributes attributes = {});
    // The small HTML subset the screens use: b/strong, i/em, u, s/del, a, br, p, div,
    // h1-h6, ul/ol/li, span/font colours. Scripts, styles and images are dropped; nothing
    // is loaded. `baseFont` is the font of plain text (system font 12 when absent).
    static foundation::Result<AttributedString> fromHTML(std::string_view html,
                                                         std::optional<Font> baseFont = {});
    // An RTF document: bold, italic, underline, strikethrough, size and colour, paragraph
    // alignment, the escapes and Unicode characters; fonts, pictures and other destinations
    // are skipped. Text that is not RTF, or whose groups are not closed, is an error.
    static foundation::Result<AttributedString> fromRTF(std::string_view rtf,
                                                        std::optional<Font> baseFont = {});

    const std::string& string() const { return text_; }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    const std::vector<Run>& runs() const { return runs_; }

    void append(const AttributedString& other);
    void append(std::string_view text, const TextAttributes& attributes = {});
    // Merges attributes into a byte range (clamped to the text).
    void addAttributes(const TextAttributes& attributes, std::size_t start, std::size_t length);
    // Sets the attributes over the whole text.
    void addAttributes(const TextAttributes& attributes) { addAttributes(attributes, 0, length()); }
    TextAttributes attributesAt(std::size_t index) const;

    bool operator==(const AttributedString&) const = default;

private:
    void splitAt(std::size_t index);
    std::string text_;
    std::vector<Run> runs_;
};

}  // namespace ui
