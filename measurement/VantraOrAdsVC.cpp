/*
 * Builds a screen in code and on its single button closes itself and hands over to
 * TNRTrackingPermission::triggerATT. registerScene supplies the factory through which the
 * storyboard makes the controller. loadView then creates the views, keeps them in the strong
 * members and points the weak outlets at them. viewDidLoad adds texts and the button's action, and
 * each layout pass sets frames and then evens out the two text labels' fonts. Every later step
 * dereferences the members without a check, so loadView has to run first.
 */
#include "measurement/VantraOrAdsVC.h"

#include <algorithm>
#include <mutex>

#include "foundation/Bundle.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRTrackingPermission.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UILabelRadio.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Storyboard.h"

namespace tunora {

namespace {
constexpr const char* kScreen = "att_ios_pre_layer";

std::string localized(const char* key) {
    return foundation::Bundle::mainBundle().localizedStringForKey(key, "");
}
}  // namespace

// call_once lets repeated calls, even from several threads, register a single factory; each run of
// that factory makes a new controller.
void VantraOrAdsVC::registerScene() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::Storyboard::registerScene("idfa", "VantraOrAds",
                                      [] { return std::make_shared<VantraOrAdsVC>(); });
    });
}

void VantraOrAdsVC::loadView() {
    auto root = ui::View::create();
    root->setBackgroundColor(UIColorRadio::grey100FixColor());
    background_ = ui::View::create();
    background_->setBackgroundColor(ui::Color(0.16, 0.17, 0.2));
    backgroundLogo_ = std::make_shared<ui::ImageView>();
    backgroundLogo_->setBackgroundColor(ui::Color(0.93, 0.15, 0.37));
    phoneBubble_ = std::make_shared<ui::ImageView>();
    phoneBubble_->setBackgroundColor(ui::Color(1, 1, 1, 0.12));
    headline_ = std::make_shared<ui::Label>();
    headline_->setFont(ui::Font::systemFontOfSize(26, ui::FontWeight::Bold));
    headline_->setNumberOfLines(0);
    adsOne_ = std::make_shared<ui::Label>();
    adsTwo_ = std::make_shared<ui::Label>();
    // The loop goes over the addresses of the members, so it styles the views they hold without
    // copying a shared_ptr.
    for (auto* label : {&headline_, &adsOne_, &adsTwo_}) {
        (*label)->setTextColor(ui::Color(1, 1, 1));
        (*label)->setTextAlignment(ui::TextAlignment::Center);
    }
    adsOne_->setFont(ui::Font::systemFontOfSize(20, ui::FontWeight::Semibold));
    adsTwo_->setFont(ui::Font::systemFontOfSize(18));
    adsOne_->setNumberOfLines(2);
    adsTwo_->setNumberOfLines(2);
    freeButton_ = std::make_shared<ui::Button>();
    freeButton_->setBackgroundColor(ui::Color(0.93, 0.15, 0.37));
    freeButton_->setTitleColor(ui::Color(1, 1, 1));
    // Logo and bubble are children of the card, so their frames are in the card's coordinates; the
    // other views are placed in the root's.
    background_->addSubview(backgroundLogo_);
    background_->addSubview(phoneBubble_);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{background_, headline_, adsOne_, adsTwo_,
                                                          freeButton_})
        root->addSubview(v);
    headline = headline_;
    adsOne = adsOne_;
    adsTwo = adsTwo_;
    freeButton = freeButton_;
    phoneBubble = phoneBubble_;
    backgroundLogo = backgroundLogo_;
    background = background_;
    setView(root);
}

void VantraOrAdsVC::viewDidLoad() {
    headline_->setText(localized("May we track your activities?"));
    adsOne_->setText(localized("Because of ads Tunora is free"));
    adsTwo_->setText(localized("Enable a better personalized ad experience"));
    freeButton_->setTitle(localized("Continue for free with ads"));
    freeButton_->setClipsToBounds(true);
    freeButton_->titleLabel()->setMinimumScaleFactor(0.3);
    freeButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    freeButton_->setTitleEdgeInsets({2, 12, 2, 12});
    background_->layer()->setCornerRadius(44);
    phoneBubble_->layer()->setCornerRadius(24);
    // Half of the 88 point logo side set in viewDidLayoutSubviews, which makes the logo a circle;
    // change both together.
    backgroundLogo_->layer()->setCornerRadius(44);
    // The controller owns the button and the button keeps this closure, so a strong capture would
    // form a cycle and neither would be freed. shared_from_this needs a controller held by a
    // shared_ptr, as the scene's factory makes it.
    std::weak_ptr<VantraOrAdsVC> weakSelf = std::static_pointer_cast<VantraOrAdsVC>(shared_from_this());
    freeButton_->addTarget(this, ui::ControlEventTouchUpInside, [weakSelf](ui::Control&, unsigned) {
        if (auto self = weakSelf.lock())
            self->selectAdsAction();
    });
}

void VantraOrAdsVC::viewDidAppear(bool) {
    TNRAnalyticsHelper::sharedInstance().logScreenViewForScreen(std::string(kScreen));
}

void VantraOrAdsVC::viewDidLayoutSubviews() {
    const auto bounds = view()->bounds();
    const double w = bounds.size.width, h = bounds.size.height;
    const double margin = 24, inner = std::max(0.0, w - 2 * margin);
    // The card takes 42% of the height but is never taller than wide: at 390 x 844, inner is 342
    // and 354.48 is cut to 342.
    const double cardHeight = std::min(h * 0.42, inner);
    background_->setFrame({margin, h * 0.08, inner, cardHeight});
    backgroundLogo_->setFrame({inner / 2 - 44, cardHeight * 0.18, 88, 88});
    // Starts 16 below the 88 point logo and ends 20 above the card's lower edge; the max keeps the
    // height from going negative on a low card.
    phoneBubble_->setFrame({inner * 0.2, cardHeight * 0.18 + 104, inner * 0.6,
                            std::max(0.0, cardHeight * 0.82 - 124)});
    double y = h * 0.08 + cardHeight + 24;
    headline_->setFrame({margin, y, inner, 68});
    y += 76;
    adsOne_->setFrame({margin, y, inner, 56});
    y += 60;
    adsTwo_->setFrame({margin, y, inner, 52});
    const double buttonHeight = 54;
    // Measured from the bottom edge and independent of y, which runs down from the card.
    freeButton_->setFrame({margin, h - buttonHeight - 40, inner, buttonHeight});
    freeButton_->layer()->setCornerRadius(buttonHeight / 2);
    sizeLabelFonts();
}

// If adsOne shrinks to 16 and adsTwo stays at 18, both end at 16. adsTwo is given adsOne's font,
// so the weight is shared as well as the size.
void VantraOrAdsVC::sizeLabelFonts() {
    UILabelRadio::shrinkFontToFitNumberOfLines(*adsTwo_, 2);
    UILabelRadio::shrinkFontToFitNumberOfLines(*adsOne_, 2);
    const double size = std::min(adsOne_->font().pointSize(), adsTwo_->font().pointSize());
    adsOne_->setFont(adsOne_->font().fontWithSize(size));
    adsTwo_->setFont(adsOne_->font().fontWithSize(size));
}

void VantraOrAdsVC::selectAdsAction() {
    TNRAnalyticsHelper::sharedInstance().logTapButtonName(
        std::string("att_redirect_idfa_prompt"), "close_pre_att_screen", kScreen);
    // The request sits in the dismissal's completion, so it follows the dismissal; it captures
    // nothing and does not need this controller to be alive.
    dismissViewControllerAnimated(true,
                                  [] { TNRTrackingPermission::sharedInstance().triggerATT(); });
}

}  // namespace tunora
