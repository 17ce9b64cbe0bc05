/*
 * Text is kept as one byte string plus a list of runs, each giving a byte range its attributes.
 * Appending lays new runs after the old ones, while adding attributes first cuts runs at both ends
 * of the range and then merges into those inside it. Runs are not joined again afterwards, even
 * when their attributes are equal.
 */
#include "ui/AttributedString.h"

#include <algorithm>

namespace ui {

void TextAttributes::merge(const TextAttributes& o) {
    // The test is whether the optional holds a value, so an underline set to false still replaces
    // one that is true.
    if (o.font) font = o.font;
    if (o.foregroundColor) foregroundColor = o.foregroundColor;
    if (o.backgroundColor) backgroundColor = o.backgroundColor;
    if (o.paragraphStyle) paragraphStyle = o.paragraphStyle;
    if (o.kern) kern = o.kern;
    if (o.underline) underline = o.underline;
    if (o.strikethrough) strikethrough = o.strikethrough;
    if (o.link) link = o.link;
}

AttributedString::AttributedString(std::string text, TextAttributes attributes)
    : text_(std::move(text)) {
    if (!text_.empty()) runs_.push_back({0, text_.size(), std::move(attributes)});
}

void AttributedString::append(const AttributedString& other) {
    // Taken before the text grows: it shifts the other text's run starts into this one.
    std::size_t base = text_.size();
    text_ += other.text_;
    for (const auto& r : other.runs_) runs_.push_back({base + r.start, r.length, r.attributes});
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    runs_.push_back({text_.size(), text.size(), attributes});
    text_ += text;
}

// A run 0-10 cut at 4 becomes 0-4 and 4-10 with the same attributes. An index already on a run
// boundary changes nothing.
void AttributedString::splitAt(std::size_t index) {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        Run& r = runs_[i];
        if (index > r.start && index < r.start + r.length) {
            Run tail{index, r.start + r.length - index, r.attributes};
            r.length = index - r.start;
            runs_.insert(runs_.begin() + long(i) + 1, tail);
            return;
        }
    }
}

void AttributedString::addAttributes(const TextAttributes& attributes, std::size_t start,
                                     std::size_t length) {
    start = std::min(start, text_.size());
    std::size_t end = std::min(text_.size(), start + length);
    if (start >= end) return;
    splitAt(start);
    splitAt(end);
    for (auto& r : runs_)
        if (r.start >= start && r.start + r.length <= end) r.attributes.merge(attributes);
}

TextAttributes AttributedString::attributesAt(std::size_t index) const {
    for (const auto& r : runs_)
        if (index >= r.start && index < r.start + r.length) return r.attributes;
    return {};
}

}  // namespace ui
