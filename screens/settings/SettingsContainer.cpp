/*
 * Assembles the settings sheet from a hand-made bar and two child controllers of the same class,
 * one in header mode and one in list mode. Loading the view creates all the parts and passes the
 * covered names on; each layout pass then stacks bar, header and list from the top safe area down.
 */
#include "screens/settings/SettingsContainer.h"

#include "screens/settings/SettingsCells.h"
#include "screens/settings/SettingsVC.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/TableView.h"
#include "ui/View.h"

namespace tunora {

SettingsContainer::SettingsContainer() = default;
SettingsContainer::~SettingsContainer() = default;

void SettingsContainer::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey100FixColor());
    bar_ = ui::View::create();
    bar_->setBackgroundColor(UIColorRadio::grey100FixColor());
    auto title =
        settings::makeLabel(settings::localized("tnr_pref_Settings"),
                            UIFontRadio::tnr_offcBoldFont().fontWithSize(17), ui::Color::white());
    title->setTextAlignment(ui::TextAlignment::Center);
    // Equal margins of 80 (80 + 215 + 80 = 375) keep the centred title in the middle of the bar,
    // and the flexible width preserves them at other widths.
    title->setFrame({80, 0, 215, kBarHeight});
    title->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    bar_->setFrame({0, 0, 375, kBarHeight});
    bar_->addSubview(title);
    auto close = ui::Button::create();
    close->setTitle(settings::localized("tnr_btn_close"));
    close->setTitleColor(ui::Color::white());
    close->setFrame({8, 6, 80, 44});
    close->addTarget(this, ui::ControlEventTouchUpInside,
                     [this](ui::Control&, unsigned) { dismissViewControllerAnimated(true); });
    bar_->addSubview(close);
    closeButton_ = close;
    root->addSubview(bar_);

    // The header gets the covered names; the list none.
    header_ = std::make_shared<SettingsVC>(true);
    // The names are handed over once, here, before the header's view is first asked for. They must
    // therefore be set on the container before its view loads; a later change does not reach the
    // header.
    header_->setCoveredScreenName(coveredScreenName_);
    header_->setCoveredModuleName(coveredModuleName_);
    list_ = std::make_shared<SettingsVC>(false);
    // Containment order matters: the child is added to its parent first, then its view to the
    // tree, and only then is it told that the move is complete.
    for (auto& child : {header_, list_}) {
        addChildViewController(child);
        root->addSubview(child->view());
        child->didMoveToParentViewController(this);
    }
    setView(root);
}

// Replaces the provisional frames from loading. With a top inset of 47 the bar covers 47 to 103
// and the header starts at 103. The list gets the height that remains, held at zero when the view
// is too short for the parts above.
void SettingsContainer::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    auto b = view()->bounds();
    double top = view()->safeAreaInsets().top;
    bar_->setFrame({0, top, b.width(), kBarHeight});
    double y = top + kBarHeight;
    header_->view()->setFrame({0, y, b.width(), SettingsVC::kHeaderModeHeight});
    y += SettingsVC::kHeaderModeHeight;
    list_->view()->setFrame({0, y, b.width(), std::max(0.0, b.height() - y)});
}

}  // namespace tunora
