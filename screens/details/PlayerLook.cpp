/*
 * Holds the drawing helpers that two player screens share, all static and without state of their
 * own apart from one cached logo. The equalizer pair works on an image view the caller owns:
 * starting installs the frames and shows the view, stopping replaces them with a still glyph. The
 * other helpers give a value or an empty result, so callers must be ready for a null image or a
 * missing list name.
 */
#include "screens/details/PlayerLook.h"

#include "foundation/Value.h"
#include "playback/Player.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIImageViewRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/Image.h"
#include "ui/ImageCache.h"
#include "ui/ImageView.h"

namespace tunora {

void PlayerLook::setProgressBackgrounds(ui::View& notPlaying, ui::View& playing) {
    UIViewRadio::setGradientWithColors(
        notPlaying, {UIColorRadio::grey70Color(), UIColorRadio::grey60Color()}, {0, 1}, true, 1);
    // The stops keep the first 40 percent in the darker green and the last 40 percent in the
    // lighter one; the blend happens between 0.4 and 0.6.
    UIViewRadio::setGradientWithColors(
        playing,
        {ui::Color::rgb255(77, 165, 56), ui::Color::rgb255(77, 165, 56),
         ui::Color::rgb255(80, 205, 50), ui::Color::rgb255(80, 205, 50)},
        {0, 0.4, 0.6, 1}, true, 1);
}

void PlayerLook::startEqualizer(ui::ImageView& view) {
    view.setAnimationImages(UIImageViewRadio::equalizerImages());
    view.setAnimationDuration(1.0);
    view.startAnimating();
    view.setHidden(false);
}

// Unlike startEqualizer, this leaves the hidden flag alone, so a caller that wants the view gone
// must hide it.
void PlayerLook::stopEqualizer(ui::ImageView& view) {
    view.stopAnimating();
    view.setImage(listStationImage());
}

std::shared_ptr<ui::Image> PlayerLook::listStationImage() {
    auto image = ui::Image::named("list_station");
    // As a template the glyph takes its colour from the tint of the view that shows it, not from
    // its own pixels.
    return image ? image->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate) : nullptr;
}

ui::Font PlayerLook::boldFont(double size) {
    // The fallback is the toolkit's bold font brought to the same size, so a missing font file
    // does not change the requested size.
    return ui::Font::fontWithName("DINOffcPro-Bold", size)
        .value_or(UIFontRadio::tnr_offcBoldFont().fontWithSize(size));
}

const std::shared_ptr<ui::Image>& PlayerLook::defaultLogo100() {
    // Looked up on the first call and kept for the life of the process; a failed lookup would be
    // kept too.
    static const auto image = ui::Image::named("default_station_logo_100");
    return image;
}

std::shared_ptr<ui::Image> PlayerLook::imageOfData(const foundation::Value& data) {
    // A value of another type, empty data and undecodable data all give null, so a caller needs
    // one check to choose its default logo.
    if (!data.isData() || data.data().empty()) return nullptr;
    auto image = ui::ImageCache::decode(data.data());
    return image.ok() ? image.value() : nullptr;
}

std::optional<std::string> PlayerLook::playerListName() {
    const auto& name = Player::sharedInstance().stationListName();
    return name.isString() ? std::optional<std::string>(name.stringValue()) : std::nullopt;
}

}  // namespace tunora
