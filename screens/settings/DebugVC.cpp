/*
 * Gathers the logs stored in user defaults into one dictionary and shows it as a collapsible tree
 * under two buttons. viewDidLoad builds the buttons and tree unless a tree was set beforehand, and
 * starts the spinner; viewDidAppear then reads the logs, hands data and rules to the tree, reloads
 * it and stops the spinner. The controller holds the tree weakly, so each use locks the pointer
 * first and does nothing when the tree is gone.
 */
#include "screens/settings/DebugVC.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "screens/settings/DataValidator.h"
#include "screens/settings/JSONTableView.h"
#include "toolkit/UIColorRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/LayoutGuide.h"
#include "ui/StackView.h"

namespace tunora {

namespace {

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.", "GENERAL");
    return log;
}

}  // namespace

const std::array<DebugVC::Section, 7>& DebugVC::sections() {
    // The titles double as dictionary keys in viewDidAppear, so they must differ: with two equal
    // titles the later log would replace the earlier one. The count is part of the type, and an
    // array with fewer entries would end in null pointers.
    static const std::array<Section, 7> all = {{
        {"\xF0\x9F\x93\x88 IVW Stats", "TNRTestDeviceTrackedIvwEvents"},
        {"\xF0\x9F\x92\xB0 Requested Ads", "TNRTestDeviceTrackedRequestedAdTags"},
        {"\xF0\x9F\x93\x9D Firebase Events", "TNRTestDeviceTrackedFirebaseEvents"},
        {"\xF0\x9F\x90\x9E Server Issues", "TNRTestDeviceTrackedServerProblems"},
        {"\xF0\x9F\x9A\xAB \xF0\x9F\x8F\x9E\xEF\xB8\x8F Broken Display Ads",
         "TNRTestDeviceTrackedFailedDisplayAds"},
        {"\xF0\x9F\x9A\xAB\xC2\xA0\xF0\x9F\x8E\xAC Broken Preroll Ads",
         "TNRTestDeviceTrackedFailedPrerollAds"},
        {"\xF0\x9F\x8E\xB5 Last 100 Streaming Errors", "TNRLastStreamingErrors"},
    }};
    return all;
}

DebugVC::DebugVC()
    : activityIndicatorView_(
          ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Large)) {}

void DebugVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto root = view();
    // The scene: the expand/collapse controls above the tree, which fills the rest.
    if (!tableView()) {
        // This local pointer keeps the new tree alive until the root view takes it as a subview;
        // the member alone would not.
        auto tree = std::make_shared<JSONTableView>();
        auto expand = ui::Button::create();
        expand->setTitle("Expand all");
        auto collapse = ui::Button::create();
        collapse->setTitle("Collapse all");
        for (auto* b : {expand.get(), collapse.get()}) {
            b->setTitleColor(UIColorRadio::grey80Color());
            b->setContentEdgeInsets({8, 16, 8, 16});
        }
        // The handlers look the tree up at tap time, so one set later through setTableView is the
        // one that reacts.
        expand->addTarget(this, ui::ControlEventTouchUpInside,
                          [this](ui::Control&, unsigned) { expandAll(); });
        collapse->addTarget(this, ui::ControlEventTouchUpInside,
                            [this](ui::Control&, unsigned) { collapseAll(); });
        auto controls =
            std::make_shared<ui::StackView>(std::vector<ui::View::Ptr>{expand, collapse});
        controls->setAxis(ui::StackViewAxis::Horizontal);
        controls->setDistribution(ui::StackViewDistribution::FillEqually);
        // Otherwise the autoresizing masks would become constraints of their own and conflict with
        // those activated below.
        controls->setTranslatesAutoresizingMaskIntoConstraints(false);
        tree->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(controls);
        root->addSubview(tree);
        auto* safe = root->safeAreaLayoutGuide();
        // Activated only after both views are added, since constraints need a common ancestor. The
        // controls get no height here: it comes from the buttons, and the tree takes what is left
        // down to the safe area.
        ui::LayoutConstraint::activateConstraints({
            controls->topAnchor().constraintEqualToAnchor(safe->topAnchor()),
            controls->leftAnchor().constraintEqualToAnchor(root->leftAnchor()),
            controls->rightAnchor().constraintEqualToAnchor(root->rightAnchor()),
            tree->topAnchor().constraintEqualToAnchor(controls->bottomAnchor()),
            tree->leftAnchor().constraintEqualToAnchor(root->leftAnchor()),
            tree->rightAnchor().constraintEqualToAnchor(root->rightAnchor()),
            tree->bottomAnchor().constraintEqualToAnchor(safe->bottomAnchor()),
        });
        // From here the root view owns the tree.
        tableView_ = tree;
    }
    root->setBackgroundColor(UIColorRadio::grey5Color());
    if (auto tree = tableView()) tree->setBackgroundColor(UIColorRadio::grey5Color());
    // Added after the tree, so the spinner is drawn above it.
    root->addSubview(activityIndicatorView_);
    activityIndicatorView_->startAnimating();
    // Worked out once from the bounds at load time: 400 by 800 gives (200, 400).
    activityIndicatorView_->setCenter({root->bounds().width() / 2, root->bounds().height() / 2});
    // This is what makes stopAnimating() in viewDidAppear also remove the spinner from sight.
    activityIndicatorView_->setHidesWhenStopped(true);
}

void DebugVC::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Starts empty at each appearance, so the tree shows what the defaults hold now.
    foundation::Value logs = foundation::Value::dictionary();
    for (const auto& section : sections()) {
        foundation::Value value = defaults.objectForKey(section.defaultsKey);
        // set() with a null value removes: an absent log is the JSON null.
        logs.set(section.title, value.isNull() ? foundation::Value::jsonNull() : value);
    }
    // The description of every log is costly: built only when debug messages are kept.
    if (foundation::log::minimumLevel() <= foundation::LogLevel::Debug)
        generalLog().debug("DebugView: " + logs.description());
    // A height of 2 breaks this rule; its marker "!(2,Int(>3))" is drawn by the row as "2 ·
    // Int(>3)" in the invalid colour.
    DataValidator validator(foundation::Value::dictionary({{"height", "Int(>3)"}}));
    if (auto tree = tableView()) {
        // Data and validator must both be in place before reload(), which reads them while it
        // rebuilds the rows.
        tree->setData(logs);
        tree->setValidator(validator);
        tree->reload();
    }
    // Outside the check above, so the spinner stops even without a tree.
    activityIndicatorView_->stopAnimating();
}

void DebugVC::expandAll() {
    if (auto tree = tableView()) tree->expandAll();
}

void DebugVC::collapseAll() {
    if (auto tree = tableView()) tree->collapseAll();
}

}  // namespace tunora
