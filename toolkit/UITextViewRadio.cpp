/*
 * Puts optional HTML into a text view. Missing text empties it, text that looks like markup is
 * parsed, and text that fails either the look test or the parse reaches the same plain-text
 * ending.
 */
#include "toolkit/UITextViewRadio.h"

#include "toolkit/UIColorRadio.h"
#include "ui/AttributedString.h"
#include "ui/TextView.h"

namespace tunora::UITextViewRadio {

void setHtml(ui::TextView& view, std::optional<std::string_view> html, std::optional<ui::Font> font) {
    if (!html) {
        view.setAttributedText(std::nullopt);
        view.setText("");
        return;
    }
    // Text such as "a < b" has no closing tag and stays plain.
    const bool looksLikeHtml =
        html->find('<') != std::string_view::npos &&
        (html->find("</") != std::string_view::npos || html->find("/>") != std::string_view::npos);
    if (looksLikeHtml) {
        if (auto parsed = ui::AttributedString::fromHTML(*html, font); parsed.ok()) {
            ui::AttributedString text = parsed.value();
            if (font) {
                ui::TextAttributes attributes;
                attributes.font = *font;
                text.addAttributes(attributes);
            }
            view.setAttributedText(std::move(text));
            // Only parsed HTML gets this colour; the plain and empty paths do not touch the view's
            // text colour.
            view.setTextColor(UIColorRadio::grey80Color());
            return;
        }
    }
    view.setAttributedText(std::nullopt);
    view.setText(*html);
}

}  // namespace tunora::UITextViewRadio
