#pragma once
// How a toast looks: fonts, colours, corner radius, alignments and paddings.
#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"

namespace ui {

struct ToastStyle {
    Color backgroundColor = Color(0, 0, 0, 0.8);
    Color titleColor = Color::white();
    Color messageColor = Color::white();
    Font titleFont = Font::boldSystemFontOfSize(16);
    Font messageFont = Font::systemFontOfSize(16);
    TextAlignment titleAlignment = TextAlignment::Left;
    TextAlignment messageAlignment = TextAlignment::Left;
    double cornerRadius = 10;
    // Largest share of the host view the toast may take.
    double maxWidthPercentage = 0.8;
    double maxHeightPercentage = 0.8;
    double horizontalPadding = 10;
    double verticalPadding = 10;
    Size imageSize{80, 80};
    // Seconds of the fade in and the fade out.
    double fadeDuration = 0.2;
    int titleNumberOfLines = 0;
    int messageNumberOfLines = 0;
};

}  // namespace ui
