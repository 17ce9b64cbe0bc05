#pragma once
// What the mini-player bar and the full-screen player draw alike: the stopped and playing
// backgrounds of the progress strip, the equalizer, the bold font, the station logos and the
// name of the list the player plays from.
#include <memory>
#include <optional>
#include <string>

#include "ui/Font.h"

namespace foundation {
class Value;
}
namespace ui {
class Image;
class ImageView;
class View;
}  // namespace ui

namespace tunora {

class PlayerLook {
public:
    // Grey while stopped, the brand's green band while playing.
    static void setProgressBackgrounds(ui::View& notPlaying, ui::View& playing);
    // The equalizer runs while a station plays; stopped, the list-station glyph stands in
    // (whether it shows then is the caller's).
    static void startEqualizer(ui::ImageView& view);
    static void stopEqualizer(ui::ImageView& view);
    // The stopped look, drawn in the bar's white.
    static std::shared_ptr<ui::Image> listStationImage();
    static ui::Font boldFont(double size);
    static const std::shared_ptr<ui::Image>& defaultLogo100();
    // A stored logo, decoded once per content for every screen that shows it.
    static std::shared_ptr<ui::Image> imageOfData(const foundation::Value& data);
    static std::optional<std::string> playerListName();
};

}  // namespace tunora
