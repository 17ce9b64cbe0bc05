#pragma once
// The application's colours (the colour category "Radio"): the named palette colours, whose
// values live in resources/Colors.plist with a light and a dark value each, a set of fixed
// colours, and conversions between colours, hexadecimal text and images.
#include <cstdint>
#include <memory>
#include <string_view>

#include "ui/Color.h"

namespace ui {
class GradientLayer;
class Image;
}  // namespace ui

namespace tunora::UIColorRadio {

// A named colour of the palette ("Grey20", "RadioGreen" ...); opaque magenta, logged,
// for a name the palette does not hold, so that a typo shows on screen.
ui::Color namedColor(std::string_view name);

// Named colours. The "Fix" ones keep their value in the dark appearance.
ui::Color grey100FixColor();
ui::Color grey0FixColor();
ui::Color grey100Color();
ui::Color grey80Color();
ui::Color grey80FixColor();
ui::Color grey70Color();
ui::Color grey60Color();
ui::Color grey50Color();
ui::Color grey20Color();
ui::Color grey10Color();
ui::Color grey5Color();
ui::Color grey0Color();
ui::Color radioGreenColor();
ui::Color brickRedColor();
ui::Color swipeRedColor();
ui::Color vantraPinkColor();

// Fixed colours.
ui::Color tnr_bodyTextColor();
ui::Color tnr_secondaryBodyTextColor();
ui::Color tnr_sectionHeaderTextColor();
ui::Color tnr_editButtonTextColor();
ui::Color tnr_seeAllTextColor();
ui::Color tnr_nameTitleTextColor();
ui::Color tnr_boxTextColor();
ui::Color tnr_headerTextColor();
ui::Color tnr_highlightTextColor();
ui::Color tnr_buttonEnabledBackgroundColor();
ui::Color tnr_buttonDisabledBackgroundColor();
ui::Color tnr_viewBackgroundColor();
ui::Color tnr_tableviewBackgroundColor();
ui::Color tnr_itemBackgroundColor();
ui::Color tnr_selectionBackgroundColor();
ui::Color tnr_headerBackgroundColor();
ui::Color tnr_logoFrameColor();
ui::Color tnr_mandatoryControlBackgroundColor();
ui::Color tnr_tableViewSeparatorColor();

// A new gradient layer from dark grey to near black (stops at 0, 0.04 and 1).
std::shared_ptr<ui::GradientLayer> tnr_darkBackgroundGradient();

// "FF0000" is red; leading blanks and "0x" are skipped, the scan stops at the first
// non-hex character, so "#FF0000" is black.
ui::Color colorFromHexString(std::string_view hex);
// Red from bits 16-23, green 8-15, blue 0-7; opaque.
ui::Color colorFromInt(std::int64_t value);
// 0xRRGGBB of the colour's (light) components, each rounded.
std::uint32_t hexValue(const ui::Color& color);
// Red, green and blue lowered by 0.1, floored at 0; alpha unchanged.
ui::Color darkerColor(const ui::Color& color);
// Red, green and blue raised by percentage / 100, capped at 1 (no lower bound).
ui::Color adjustBy(const ui::Color& color, double percentage);
ui::Color lighterBy(const ui::Color& color, double percentage);
ui::Color darkerBy(const ui::Color& color, double percentage);
// The image drawn into one premultiplied pixel: its components as the colour.
ui::Color tnr_averageColorFromImage(const ui::Image& image);
// A football club's colour by name fragment; the system purple for unknown clubs.
ui::Color colorForTeamName(std::string_view teamName);

}  // namespace tunora::UIColorRadio
