#include "toolkit/UIFontRadio.h"

#include "toolkit/TNRDeviceModel.h"
#include "ui/Screen.h"

namespace tunora::UIFontRadio {
namespace {

ui::Font cut(const char* name) {
    // The font names map to the installed substitute family; a name the font layer does
    // not know falls back to the system font rather than to nothing.
    if (auto font = ui::Font::fontWithName(name, ui::Font::systemFontSize())) return *font;
    return ui::Font::systemFontOfSize(ui::Font::systemFontSize());
}

// Large and medium screens share a size in every row; only small screens differ.
double bySmallScreen(double size, double smallSize) {
    const bool small = !TNRDeviceModel::isIphone6Plus() && !TNRDeviceModel::isIphone6();
    return small ? smallSize : size;
}

ui::Font regular(double size) { return tnr_offcFont().fontWithSize(tnr_scaledFontSizeForSize(size)); }
ui::Font bold(double size) { return tnr_offcBoldFont().fontWithSize(tnr_scaledFontSizeForSize(size)); }

}  // namespace

ui::Font tnr_offcFont() { return cut("DINOffcPro"); }
ui::Font tnr_offcLightFont() { return cut("DINOffcPro-Light"); }
ui::Font tnr_offcLightItalicFont() { return cut("DINOffcPro-LightItalic"); }
ui::Font tnr_offcBoldFont() { return cut("DINOffcPro-Bold"); }
ui::Font tnr_offcCondFont() { return cut("DINOffcPro-Cond"); }

double tnr_scaledFontSizeForSize(double size) {
    return ui::Screen::mainScreen().idiom() != ui::UserInterfaceIdiom::Phone ? size * 1.2 : size;
}

ui::Font tnr_hugeTextFont() { return regular(28); }
ui::Font tnr_largeTextFont() { return regular(24); }
ui::Font tnr_headerTextFont() { return regular(18); }
ui::Font tnr_articleBoldTextFont() { return bold(16); }
ui::Font tnr_articleTextFont() { return regular(15); }
ui::Font tnr_mediumTextFont() { return regular(14); }
ui::Font tnr_mediumBoldTextFont() { return bold(14); }
ui::Font tnr_bodyTextFont() { return regular(bySmallScreen(14, 12)); }
ui::Font tnr_bodyTextFontBold() { return bold(bySmallScreen(14, 12)); }
ui::Font tnr_descriptionTextFont() { return regular(bySmallScreen(14, 13)); }
ui::Font tnr_stationTextFont() { return regular(bySmallScreen(15, 14)); }
ui::Font tnr_smallTextFont() { return regular(bySmallScreen(11, 10)); }
ui::Font tnr_tinyTextFont() { return regular(bySmallScreen(10, 9)); }
ui::Font tnr_tableCellFont() {
    return ui::Font::systemFontOfSize(tnr_scaledFontSizeForSize(16));
}

}  // namespace tunora::UIFontRadio
