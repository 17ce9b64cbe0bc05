/*
 * Builds a plain waiting screen with a centred text and a small container holding a spinner.
 * loadView() creates the views and stores them in weak outlets, and viewDidLoad() then fills in
 * text and styling and hides container and spinner. showUpgrading() swaps the text later.
 */
#include "shell/LoadingVC.h"

#include "foundation/Bundle.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace tunora {

void LoadingVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey100FixColor());
    auto label = std::make_shared<ui::Label>();
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                               ui::ViewAutoresizingFlexibleTopMargin |
                               ui::ViewAutoresizingFlexibleBottomMargin);
    const auto b = root->bounds();
    // The label is centred on the middle and the container sits 10 points below it. At a height of
    // 800 the label covers 380 to 420 and the container starts at 430.
    label->setFrame({0, b.size.height / 2 - 20, b.size.width, 40});
    auto container = ui::View::create({b.size.width / 2 - 60, b.size.height / 2 + 30, 120, 40});
    auto spinner = ui::ActivityIndicatorView::create();
    container->addSubview(spinner);
    root->addSubview(label);
    root->addSubview(container);
    configuring = label;
    statusContainer = container;
    activityIndicator = spinner;
    setView(root);
}

void LoadingVC::viewDidLoad() {
    if (auto* nav = navigationController())
        nav->navigationBar().setBackgroundColor(UIColorRadio::grey100FixColor());
    navigationItem().setTitle("");
    if (auto c = statusContainer.lock()) {
        c->setHidden(true);
        c->layer()->setCornerRadius(4);
    }
    if (auto a = activityIndicator.lock()) a->setHidden(true);
    if (auto l = configuring.lock()) {
        l->setText(foundation::LocalizedString("tnr_configuring"));
        l->setFont(UIFontRadio::tnr_headerTextFont());
        l->setTextColor(UIColorRadio::tnr_highlightTextColor());
    }
}

// Call this after the view has loaded. Before that the outlet is empty and nothing happens, and
// viewDidLoad() would then write the configuring text anyway.
void LoadingVC::showUpgrading() {
    if (auto l = configuring.lock()) l->setText(foundation::LocalizedString("tnr_upgrading"));
}

}  // namespace tunora
