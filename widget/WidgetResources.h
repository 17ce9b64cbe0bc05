#pragma once
// The extension's own bundle: its images, colours and texts. The folder is
// $TUNORA_WIDGET_RESOURCES, else the one the build points at.
#include <optional>
#include <string>
#include <string_view>

#include "ui/Color.h"
#include "ui/Image.h"

namespace foundation {
class Bundle;
}

namespace tunora::widget {

foundation::Bundle& extensionBundle();
// An image asset of the extension bundle; nullptr when it is missing.
ui::Image::Ptr assetImage(std::string_view name);
// A colour asset ("any" and "dark" appearances); nothing when it is missing.
std::optional<ui::Color> assetColor(std::string_view name);
// A text of the extension bundle's "Localizable" table.
std::string localizedText(std::string_view key);

}  // namespace tunora::widget
