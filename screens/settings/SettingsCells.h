#pragma once
// Small builders the settings screens share: localised texts and the rows of their
// static tables.
#include <memory>
#include <string>
#include <string_view>

#include "ui/Color.h"
#include "ui/Font.h"

namespace foundation {
class Logger;
}
namespace ui {
class ImageView;
class Label;
class TableViewCell;
class View;
class ViewController;
}  // namespace ui

namespace tunora::settings {

// The main bundle's text for `key`, empty when it has none.
std::string localized(std::string_view key);
// A label of the given font and colour, its text set.
std::shared_ptr<ui::Label> makeLabel(std::string_view text, const ui::Font& font, ui::Color color);
// A plain row holding `view` at its trailing edge (a switch), with `caption` on the left.
std::shared_ptr<ui::TableViewCell> makeControlRow(const std::shared_ptr<ui::Label>& caption,
                                                  const std::shared_ptr<ui::View>& control,
                                                  double height = 44);
// The dark bar of the modal settings screens: background, white title and buttons.
void styleNavigationBar(ui::ViewController& controller);
const foundation::Logger& generalLog();
// The close button of the modal settings screens.
void addCloseButton(ui::ViewController& controller);
// Puts a state icon just before the text of a centred label, on its line.
void placeIconBeforeCentredText(ui::ImageView& icon, const ui::Label& label);

}  // namespace tunora::settings
