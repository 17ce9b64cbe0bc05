#pragma once
// The round navigation-bar button (the button category "NavigationItem").
#include <memory>
#include <string_view>

namespace ui {
class Button;
}

namespace tunora::UIButtonNavigationItem {

// A new button of length x length points, round (corner radius length / 2, clipped), with
// the named normal and highlighted image assets scaled to the length, centred.
std::shared_ptr<ui::Button> navBarButtonWithNormalImage(std::string_view normalImage,
                                                        std::string_view highlightedImage,
                                                        double imageLength);

}  // namespace tunora::UIButtonNavigationItem
