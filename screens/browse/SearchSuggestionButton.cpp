/*
 * Styles a text chip by writing its layer, background and title colour directly. create() builds
 * the button and runs setup() once; after that selectItem() and deselectItem() repaint it and
 * record the state in showsSelected_. The setters for the border flag and the forced colour only
 * store values, so a change shows at the next deselectItem().
 */
#include "screens/browse/SearchSuggestionButton.h"

#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace tunora {
namespace {
constexpr ui::Size kSwatch{10, 10};
}

SearchSuggestionButton::Ptr SearchSuggestionButton::create() {
    auto b = std::make_shared<SearchSuggestionButton>();
    b->setup();
    return b;
}

SearchSuggestionButton::SearchSuggestionButton() : ui::Button(ui::ButtonType::Custom) {}

void SearchSuggestionButton::setup() {
    // The resting colours fill the layer (one fill per chip when drawn); the pressed one is
    // an image of the highlighted state.
    setBackgroundColor(UIColorRadio::grey0Color());
    setBackgroundImage(UIImageRadio::tnr_imageWithColor(UIColorRadio::grey20Color(), kSwatch),
                       ui::ControlStateHighlighted);
    // Without clipping, the square highlight image would show past the rounded corners.
    setClipsToBounds(true);
    layer()->setBorderColor(UIColorRadio::grey50Color());
    layer()->setBorderWidth(1);
    layer()->setCornerRadius(kCornerRadius);
    titleLabel()->setFont(UIFontRadio::tnr_offcBoldFont().fontWithSize(kFontSize));
    setTitleColor(UIColorRadio::grey50Color(), ui::ControlStateNormal);
    // Moves the title up by one point; top and bottom cancel out, so the height left for it is
    // unchanged.
    setTitleEdgeInsets({-1, 0, 1, 0});
}

void SearchSuggestionButton::selectItem() {
    showsSelected_ = true;
    layer()->setBorderColor(UIColorRadio::radioGreenColor());
    showBorder();
    setBackgroundColor(UIColorRadio::radioGreenColor());
    setTitleColor(UIColorRadio::grey0Color(), ui::ControlStateNormal);
}

void SearchSuggestionButton::deselectItem() {
    showsSelected_ = false;
    layer()->setBorderColor(UIColorRadio::grey50Color());
    if (unselectedHasBorder_) {
        showBorder();
        setBackgroundColor(UIColorRadio::grey0Color());
        // A forced colour replaces the fill and border just set. It is reached only while
        // unselectedHasBorder_ is true; otherwise the fill is white and the forced colour affects
        // just the title.
        if (forced_) {
            setBackgroundColor(*forced_);
            hideBorder();
        }
    } else {
        hideBorder();
        setBackgroundColor(ui::Color::white());
    }
    setTitleColor(forced_ ? UIColorRadio::grey80Color() : UIColorRadio::grey50Color(),
                  ui::ControlStateNormal);
}

void SearchSuggestionButton::showBorder() { layer()->setBorderWidth(1); }
void SearchSuggestionButton::hideBorder() { layer()->setBorderWidth(0); }

}  // namespace tunora
