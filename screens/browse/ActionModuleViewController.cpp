/*
 * Builds a vertical block of icon, two texts and a button row, and fills it from values stored
 * beforehand. setupWithIconImg() only stores, loadView() creates the empty views, and
 * updateLayout() carries the stored values into them, hiding each row that has no value. Both
 * appearance callbacks run updateLayout(), so it has to be repeatable. A tap on either button
 * passes through the handlers set by wire(): first the embedding screen's action, then an
 * analytics report. The view tree owns the views, while the members refer to them weakly and are
 * checked before use.
 */
#include "screens/browse/ActionModuleViewController.h"

#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

// A label in a container with side margins, so that hiding the container hides its gap.
std::shared_ptr<ui::View> labelContainer(const std::shared_ptr<ui::Label>& label,
                                         std::vector<std::shared_ptr<ui::LayoutConstraint>>& c) {
    auto container = ui::View::create();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Zero means no line limit: long text wraps and the container grows with it, as the label is
    // pinned to its top and bottom.
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    container->addSubview(label);
    // These are only collected here; loadView() activates them with the rest. The trailing
    // constant is negative because offsets run left to right: in a block 320 wide the text gets
    // 320 - 24 - 24 = 272.
    c.insert(c.end(),
             {label->topAnchor().constraintEqualToAnchor(container->topAnchor()),
              label->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor()),
              label->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor(), 24),
              label->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor(), -24)});
    return container;
}

}  // namespace

ActionModuleViewController::ActionModuleViewController() = default;

// Touches no view, so it may be called before the view is loaded. A block already on screen keeps
// its old content and button actions until updateLayout() runs again.
void ActionModuleViewController::setupWithIconImg(
    std::shared_ptr<ui::Image> iconImg, std::optional<std::string> firstString,
    std::optional<std::string> secondString, std::optional<std::string> firstBtnTitle,
    Target firstBtnTarget, Selector firstBtnSelector, std::optional<std::string> secondBtnTitle,
    Target secondBtnTarget, Selector secondBtnSelector) {
    iconImg_ = std::move(iconImg);
    firstString_ = std::move(firstString);
    secondString_ = std::move(secondString);
    firstBtnTitle_ = std::move(firstBtnTitle);
    firstBtnTarget_ = std::move(firstBtnTarget);
    firstBtnSelector_ = std::move(firstBtnSelector);
    secondBtnTitle_ = std::move(secondBtnTitle);
    secondBtnTarget_ = std::move(secondBtnTarget);
    secondBtnSelector_ = std::move(secondBtnSelector);
}

void ActionModuleViewController::loadView() {
    auto root = ui::View::create();
    // didMoveToParentViewController() reads this flag: with it left on, the block would not be
    // pinned to its container.
    root->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->setBackgroundColor(UIColorRadio::grey0Color());
    // Gathers the constraints of all rows, which are activated in one go once every view has its
    // place under the root.
    std::vector<std::shared_ptr<ui::LayoutConstraint>> c;

    auto stack = std::make_shared<ui::StackView>();
    stack->setAxis(ui::StackViewAxis::Vertical);
    stack->setSpacing(12);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(stack);

    auto icon = std::make_shared<ui::ImageView>();
    icon->setContentMode(ui::ContentMode::ScaleAspectFit);
    icon->setTintColor(UIColorRadio::grey100Color());
    icon->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto iconRow = ui::View::create();
    iconRow->addSubview(icon);
    // Without an icon the row is hidden and its stack holds it at zero height: the row only
    // wishes to reach the icon's bottom, so it collapses without fighting the icon's size.
    auto iconBottom = icon->bottomAnchor().constraintEqualToAnchor(iconRow->bottomAnchor());
    iconBottom->setPriority(ui::LayoutPriorityRequired - 1);
    // A visible row is as high as its icon, 48, and the icon stays centred whatever the row's
    // width.
    c.insert(c.end(), {icon->topAnchor().constraintEqualToAnchor(iconRow->topAnchor()), iconBottom,
                       icon->centerXAnchor().constraintEqualToAnchor(iconRow->centerXAnchor()),
                       icon->widthAnchor().constraintEqualToConstant(48),
                       icon->heightAnchor().constraintEqualToConstant(48)});

    auto first = std::make_shared<ui::Label>();
    first->setFont(UIFontRadio::tnr_headerTextFont());
    first->setTextColor(UIColorRadio::grey100Color());
    auto second = std::make_shared<ui::Label>();
    second->setFont(UIFontRadio::tnr_descriptionTextFont());
    second->setTextColor(UIColorRadio::grey70Color());
    auto firstContainer = labelContainer(first, c);
    auto secondContainer = labelContainer(second, c);

    // Gives the two buttons their looks only. Titles, rounded corners and tap handlers come from
    // updateLayout(), as they depend on the stored values or are set anew there.
    auto makeButton = [](bool filled) {
        auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom);
        b->setTitleColor(filled ? UIColorRadio::grey0FixColor() : UIColorRadio::grey100Color());
        b->setBackgroundColor(filled ? UIColorRadio::tnr_buttonEnabledBackgroundColor()
                                     : UIColorRadio::grey10Color());
        if (const auto& label = b->titleLabel())
            label->setFont(UIFontRadio::tnr_mediumBoldTextFont());
        b->setContentEdgeInsets({10, 12, 10, 12});
        return b;
    };
    auto firstBtn = makeButton(true);
    auto secondBtn = makeButton(false);
    auto buttons = std::make_shared<ui::StackView>();
    buttons->setAxis(ui::StackViewAxis::Horizontal);
    buttons->setSpacing(12);
    // With both buttons showing in a block 320 wide, each gets (320 - 48 - 12) / 2 = 130. A hidden
    // button gives up its share, so a single one spans the full 272.
    buttons->setDistribution(ui::StackViewDistribution::FillEqually);
    buttons->setTranslatesAutoresizingMaskIntoConstraints(false);
    buttons->addArrangedSubview(firstBtn);
    buttons->addArrangedSubview(secondBtn);
    auto buttonContainer = ui::View::create();
    buttonContainer->addSubview(buttons);
    // As the icon's row: hidden without buttons, so it only wishes to reach their bottom.
    auto buttonsBottom =
        buttons->bottomAnchor().constraintEqualToAnchor(buttonContainer->bottomAnchor());
    buttonsBottom->setPriority(ui::LayoutPriorityRequired - 1);
    // Shown, the row is 4 + 40 = 44 high: the top offset plus the fixed button height.
    c.insert(
        c.end(),
        {buttons->topAnchor().constraintEqualToAnchor(buttonContainer->topAnchor(), 4),
         buttonsBottom,
         buttons->leadingAnchor().constraintEqualToAnchor(buttonContainer->leadingAnchor(), 24),
         buttons->trailingAnchor().constraintEqualToAnchor(buttonContainer->trailingAnchor(), -24),
         buttons->heightAnchor().constraintEqualToConstant(40)});

    // The order here is the order on screen, from top to bottom.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{iconRow, firstContainer,
                                                                secondContainer, buttonContainer})
        stack->addArrangedSubview(v);

    // Added to the root after the stack, so it lies above the rows: it covers 8 to 40 from the
    // top, while the stack already begins at 24. It stays hidden until showCloseButton().
    auto close = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    close->setTitle(std::string("\u2715"));
    close->setTitleColor(UIColorRadio::grey60Color());
    close->setHidden(true);
    close->setTranslatesAutoresizingMaskIntoConstraints(false);
    close->addTarget(this, ui::ControlEventTouchUpInside,
                     [this](ui::Control&, unsigned) { closeButtonAction(); });
    root->addSubview(close);

    // Pinning the stack at both top and bottom lets the content set the root's height. With only
    // icon and buttons showing, that is 24 + 48 + 12 + 44 + 24 = 152.
    c.insert(c.end(), {stack->topAnchor().constraintEqualToAnchor(root->topAnchor(), 24),
                       stack->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -24),
                       stack->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
                       stack->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
                       close->topAnchor().constraintEqualToAnchor(root->topAnchor(), 8),
                       close->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -8),
                       close->widthAnchor().constraintEqualToConstant(32),
                       close->heightAnchor().constraintEqualToConstant(32)});
    ui::LayoutConstraint::activateConstraints(c);

    // The members are weak, so the local pointers keep the views alive until setView() hands over
    // the root with everything below it.
    iconImageView_ = icon;
    firstLabelContainer_ = firstContainer;
    firstLabel_ = first;
    secondLabelContainer_ = secondContainer;
    secondLabel_ = second;
    buttonContainer_ = buttonContainer;
    buttonStack_ = buttons;
    firstBtn_ = firstBtn;
    secondBtn_ = secondBtn;
    closeButton_ = close;
    setView(root);
}

void ActionModuleViewController::didMoveToParentViewController(ui::ViewController* parent) {
    ui::ViewController::didMoveToParentViewController(parent);
    // The parent is null when the module is being removed. The view must be loaded and already sit
    // in its container, otherwise there is nothing to pin to.
    if (!parent || !isViewLoaded()) return;
    // With auto layout the block fills its container, whose height then follows the content.
    auto* container = view()->superview();
    if (!container || container == pinnedTo_ || view()->translatesAutoresizingMaskIntoConstraints())
        return;
    // Remembered so that a repeated call for the same container adds no second set of constraints.
    // The pointer is only compared, never followed.
    pinnedTo_ = container;
    ui::LayoutConstraint::activateConstraints(
        {view()->topAnchor().constraintEqualToAnchor(container->topAnchor()),
         view()->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor()),
         view()->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
         view()->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor())});
}

void ActionModuleViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Fills the views before they show, so that values stored since the last appearance don't pop
    // in late.
    updateLayout();
}

void ActionModuleViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Runs a second time to pick up values stored while the view was appearing.
    updateLayout();
    activateController();
}

void ActionModuleViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Within a segmented controller, disappearing alone does not deactivate the module.
    if (!isPartOfSegmentedController_) deactivateController();
}

// Brings the views in line with the stored values. It can be called at any time and any number of
// times: before loading it does nothing, and wire() replaces handlers instead of adding to them.
void ActionModuleViewController::updateLayout() {
    if (!isViewLoaded()) return;
    for (const auto& b : {firstBtn(), secondBtn()}) {
        if (!b) continue;
        b->layer()->setCornerRadius(4);
        b->setClipsToBounds(true);
    }
    if (auto icon = iconImageView()) {
        icon->setImage(iconImg_);
        // The whole row is hidden, not just the image, so that the stack drops the row's height
        // and its spacing too.
        if (auto row = icon->superview()) row->setHidden(!iconImg_);
        icon->setHidden(!iconImg_);
    }
    if (auto l = firstLabel()) l->setText(firstString_.value_or(""));
    // What counts is whether a value is set, not its text: an empty string still keeps its row,
    // and only a missing one hides it.
    if (auto c = firstLabelContainer()) c->setHidden(!firstString_);
    if (auto l = secondLabel()) l->setText(secondString_.value_or(""));
    if (auto c = secondLabelContainer()) c->setHidden(!secondString_);
    // The row goes only when both titles are missing. With one title set it stays, and wire()
    // hides the other button.
    if (auto c = buttonContainer()) c->setHidden(!firstBtnTitle_ && !secondBtnTitle_);
    if (auto b = firstBtn()) wire(*b, firstBtnTitle_, firstBtnTarget_, firstBtnSelector_);
    if (auto b = secondBtn()) wire(*b, secondBtnTitle_, secondBtnTarget_, secondBtnSelector_);
}

// Sets up one button from its title, target and selector; a missing title hides it. The handlers
// copy target and selector, so values stored later take effect only at the next call.
void ActionModuleViewController::wire(ui::Button& button, const std::optional<std::string>& title,
                                      const Target& target, const Selector& selector) {
    button.setHidden(!title);
    button.setTitle(title, ui::ControlStateNormal);
    // updateLayout() runs at least twice per appearance. Without clearing the earlier handlers,
    // one tap would run the action and send the report several times.
    for (const void* t : button.allTargets()) button.removeTarget(t, ui::ControlEventAllEvents);
    // The screen's action first, then the report, as the buttons were wired in the scene.
    const void* key = target.lock().get();
    // The address serves only as the key under which the handler is registered. If the target is
    // already gone, the button stands in as the key and the handler does nothing when tapped.
    button.addTarget(key ? key : &button, ui::ControlEventTouchUpInside,
                     [target, selector](ui::Control&, unsigned) {
                         // Holding the target for the whole call matters: selectors made by
                         // action() carry a plain pointer to the screen, which must not be
                         // destroyed while its method runs.
                         auto alive = target.lock();
                         if (!selector || !alive) return;  // the screen is gone
                         selector();
                     });
    // The screen's action may close the screen and this module with it: the report then
    // has nobody to come from.
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    // Tells a module that has since died from one that no shared pointer owned at wiring time. For
    // the latter the weak pointer is empty from the start and proves nothing, so its report goes
    // ahead.
    const bool owned = !weak.expired();
    button.addTarget(this, ui::ControlEventTouchUpInside,
                     [this, weak, owned](ui::Control& sender, unsigned) {
                         // Also keeps the module alive until the report has been sent.
                         const auto alive = weak.lock();
                         if (owned && !alive) return;
                         reportTouchOnButton(static_cast<ui::Button&>(sender));
                     });
}

void ActionModuleViewController::reportTouchOnButton(ui::Button& button) {
    auto& hub = TNRAnalyticsHelper::sharedInstance();
    // The title is read at the time of the report, not at wiring, and a button without one is
    // reported with an empty name. The body text goes along as stored, even when it is missing.
    hub.logTapButtonName(secondString_, button.currentTitle().value_or(""), "");
    hub.logActionForModuleSystemName(std::string(kModuleAction));
}

void ActionModuleViewController::showCloseButton() {
    // The close button exists only after loadView(); without this an early call would find no
    // button and be lost.
    loadViewIfNeeded();
    if (auto b = closeButton()) b->setHidden(false);
}

void ActionModuleViewController::closeButtonAction() {
    // Only stores the flag under the welcome module's key; the block itself is not hidden or
    // removed here.
    foundation::UserDefaults::standardUserDefaults().setBool(false, kWelcomeModuleKey);
}

}  // namespace tunora
