#pragma once
// The application's type scale (the font category "Radio"): one family in five cuts at a
// small set of named sizes. Sizes grow by a fifth off the phone and some step down on small
// phone screens; they do not follow the listener's text-size setting.
#include "ui/Font.h"

namespace tunora::UIFontRadio {

// The cuts at the system font size.
ui::Font tnr_offcFont();
ui::Font tnr_offcLightFont();
ui::Font tnr_offcLightItalicFont();
ui::Font tnr_offcBoldFont();
ui::Font tnr_offcCondFont();

// The size × 1.2 on any idiom but the phone.
double tnr_scaledFontSizeForSize(double size);

// Named sizes (large / medium / small phone screen, before scaling).
ui::Font tnr_hugeTextFont();         // 28
ui::Font tnr_largeTextFont();        // 24
ui::Font tnr_headerTextFont();       // 18
ui::Font tnr_articleBoldTextFont();  // bold 16
ui::Font tnr_articleTextFont();      // 15
ui::Font tnr_mediumTextFont();       // 14
ui::Font tnr_mediumBoldTextFont();   // bold 14
ui::Font tnr_bodyTextFont();         // 14, 14, 12
ui::Font tnr_bodyTextFontBold();     // bold 14, 14, 12
ui::Font tnr_descriptionTextFont();  // 14, 14, 13
ui::Font tnr_stationTextFont();      // 15, 15, 14
ui::Font tnr_smallTextFont();        // 11, 11, 10
ui::Font tnr_tinyTextFont();         // 10, 10, 9
ui::Font tnr_tableCellFont();        // the system font, 16

}  // namespace tunora::UIFontRadio
