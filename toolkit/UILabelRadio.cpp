/*
 * Measures label text, shrinks fonts to a line count, and puts HTML or RTF into labels. The shrink
 * loop changes the label's font and measures again after each step, so it depends on lineCount
 * reading the current font. The markup setters parse first and fall back to the raw string,
 * dropping any attributed text before they set plain text.
 */
#include "toolkit/UILabelRadio.h"

#include <limits>

#include "foundation/Log.h"
#include "ui/AttributedString.h"
#include "ui/Label.h"

namespace tunora::UILabelRadio {

namespace {
const foundation::Logger& labelRadioGeneralLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}
}  // namespace

int lineCount(const ui::Label& label) {
    const ui::AttributedString text(label.text());
    const ui::Size measured = ui::Label::measure(text, label.font(), label.frame().width(), 0,
                                                 ui::LineBreakMode::ByWordWrapping);
    const int lineHeight = static_cast<int>(label.font().lineHeight());
    if (lineHeight == 0) return 0;
    // Integer division: a measured height of 50.4 with a line height of 16.8 counts as 50 / 16 = 3
    // lines.
    return static_cast<int>(measured.height) / lineHeight;
}

// The floor is tested before each step: 17.5 goes down to 8.5 and stops, as 7.5 would be below 8.
// A font already under 9 points is left alone.
void shrinkFontToFitNumberOfLines(ui::Label& label, int lines) {
    // A text that never fits (one long word in a narrow label) would otherwise shrink the
    // font to nothing.
    while (lineCount(label) > lines && label.font().pointSize() - 1 >= kMinimumShrinkPointSize)
        label.setFont(label.font().fontWithSize(label.font().pointSize() - 1));
}

void setHtml(ui::Label& label, std::optional<std::string_view> html, std::optional<ui::Font> font) {
    if (!html) {
        label.setAttributedText(std::nullopt);
        label.setText("");
        return;
    }
    if (html->find('<') == std::string_view::npos || html->find("/>") == std::string_view::npos) {
        label.setAttributedText(std::nullopt);
        label.setText(*html);
        return;
    }
    auto parsed = ui::AttributedString::fromHTML(*html, font);
    if (!parsed.ok()) {
        label.setAttributedText(std::nullopt);
        label.setText(*html);
        return;
    }
    ui::AttributedString text = parsed.value();
    // Laid over the whole text after parsing, so that fonts chosen by the markup give way to the
    // caller's.
    if (font) {
        ui::TextAttributes attributes;
        attributes.font = *font;
        text.addAttributes(attributes);
    }
    label.setAttributedText(std::move(text));
}

void setRTF(ui::Label& label, std::string_view rtf) {
    auto parsed = ui::AttributedString::fromRTF(rtf);
    if (!parsed.ok()) {
        labelRadioGeneralLog().debug("Unable to parse label text: " + parsed.error().description());
        label.setAttributedText(std::nullopt);
        label.setText(rtf);
        return;
    }
    label.setAttributedText(std::move(parsed.value()));
}

double optimalHeight(const ui::Label& label) {
    // Measuring happens on a scratch label, which leaves the real one and its line limit
    // untouched. Attributed text is preferred when there is any, because its own fonts can change
    // the height.
    ui::Label scratch(ui::Rect{0, 0, label.frame().width(), std::numeric_limits<double>::max()});
    scratch.setNumberOfLines(0);
    scratch.setLineBreakMode(label.lineBreakMode());
    scratch.setFont(label.font());
    if (label.attributedText())
        scratch.setAttributedText(label.attributedText());
    else
        scratch.setText(label.text());
    return scratch.sizeThatFits({label.frame().width(), std::numeric_limits<double>::max()}).height;
}

}  // namespace tunora::UILabelRadio
