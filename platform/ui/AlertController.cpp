/*
 * Builds the view of an alert or action sheet, places it over the presenter and carries a picked
 * action to its handler. loadView stacks title, message, fields and buttons downwards and stores
 * the summed height as the preferred content size, which the custom presentation reads to place
 * the view. Actions and fields must be added before that, since buttons are built there. A tap
 * goes from button to trigger() to actionTriggered(), which dismisses first and then runs the
 * handler. The alert shares ownership of its actions, while an action holds a plain pointer back
 * that the destructor clears.
 */
#include "ui/AlertController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/PresentationController.h"
#include "ui/TextField.h"
#include "ui/View.h"

namespace ui {

namespace {
const foundation::Logger& log() {
    static foundation::Logger logger("ui", "Alert");
    return logger;
}

constexpr double kButtonHeight = 57;
constexpr double kAlertControllerMargin = 8;
// Room a button title keeps from the card's edges and the divider.
constexpr double kButtonTitlePadding = 8;

// Centres an alert, or stands a sheet on the bottom edge; both dim the presenter.
class AlertPresentation : public PresentationController {
public:
    AlertPresentation(ViewController& presented, ViewController* presenting, bool sheet)
        : PresentationController(presented, presenting), sheet_(sheet) {}
    bool dimsPresenter() const override { return true; }
    Rect frameOfPresentedViewInContainerView() const override {
        // Everything here is in the container's own coordinates, and the height is the one
        // loadView stored, so the content must be laid out before this frame is right.
        Rect b = containerView()->bounds();
        EdgeInsets safe = containerView()->safeAreaInsets();
        double h = presentedViewController()->preferredContentSize().height;
        if (!sheet_) {
            double w = AlertController::kAlertWidth;
            return {b.midX() - w / 2, b.midY() - h / 2, w, h};
        }
        // The sheet stops growing at a container width of 480: a container 390 wide gives 374, one
        // 800 wide gives 464, centred.
        double w = std::min(b.width(), 480.0) - 2 * kAlertControllerMargin;
        // The larger of the safe inset and the margin is kept free, not their sum: an inset of 34
        // leaves 34 below the sheet, an inset of 0 leaves 8.
        return {b.midX() - w / 2, b.maxY() - std::max(safe.bottom, kAlertControllerMargin) - h, w,
                h};
    }

private:
    bool sheet_;
};
}  // namespace

// With an alert attached, the alert decides when the handler runs; an action that was never added,
// or has outlived its alert, calls its handler directly.
void AlertAction::trigger() {
    if (!enabled_) return;
    if (alert_) {
        alert_->actionTriggered(*this);
    } else if (handler_) {
        handler_(*this);
    }
}

AlertController::AlertController(std::optional<std::string> title,
                                 std::optional<std::string> message, AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    if (title) setTitle(*title);
    // Alerts wait for an answer; a tap outside does not dismiss them.
    setModalInPresentation(style == AlertControllerStyle::Alert);
    setModalPresentationStyle(ModalPresentationStyle::Custom);
    bool sheet = style == AlertControllerStyle::ActionSheet;
    // The factory captures the flag by value and not the controller, so storing it in the
    // controller creates no ownership cycle.
    setPresentationControllerFactory([sheet](ViewController& presented, ViewController* from) {
        return std::make_shared<AlertPresentation>(presented, from, sheet);
    });
}

AlertController::~AlertController() {
    // Callers may still hold these actions; without this their back pointer would dangle and a
    // later trigger() would call into a destroyed alert.
    for (auto& a : actions_) a->alert_ = nullptr;
}

void AlertController::addAction(const AlertAction::Ptr& action) {
    if (!action) return;
    // The search runs before anything is changed, so a refused action keeps its old alert_ and can
    // still be triggered on its own.
    if (action->style() == AlertActionStyle::Cancel)
        for (auto& a : actions_)
            if (a->style() == AlertActionStyle::Cancel) {
                log().error("an alert can have only one cancel action");
                return;
            }
    action->alert_ = this;
    actions_.push_back(action);
}

void AlertController::addTextFieldWithConfigurationHandler(
    std::function<void(TextField&)> configure) {
    if (style_ != AlertControllerStyle::Alert) {
        log().error("only alerts have text fields");
        return;
    }
    auto field = TextField::create();
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setBackgroundColor(Color::systemBackground());
    // The field is stored and styled before `configure` runs, so the callback can override the
    // defaults and already finds the field in textFields().
    textFields_.push_back(field);
    if (configure) configure(*field);
}

// Measures each title in the font its button will get, because bold text is wider. The limit is
// 270 / 2 - 2 * 8 = 119 points, and one title above it is enough to stack both buttons.
bool AlertController::buttonsSideBySide() const {
    if (style_ != AlertControllerStyle::Alert || actions_.size() != 2) return false;
    for (const auto& action : actions_) {
        // preferred_ is only compared by address here, so a preferred action that was never added
        // matches nothing. loadView repeats this test and the two must agree, or the measured
        // width would not be the drawn one.
        bool bold = action->style() == AlertActionStyle::Cancel || action.get() == preferred_;
        Label measure;
        measure.setFont(bold ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
        measure.setNumberOfLines(1);
        measure.setText(action->title());
        if (measure.sizeThatFits({1e6, 1e6}).width > kAlertWidth / 2 - 2 * kButtonTitlePadding)
            return false;
    }
    return true;
}

// Works on a copy, so actions_ keeps the order in which actions were added. For Cancel, Delete the
// result is the same two side by side, but Delete, Cancel when they are stacked.
std::vector<AlertAction::Ptr> AlertController::displayOrder() const {
    std::vector<AlertAction::Ptr> order = actions_;
    auto cancel = std::find_if(order.begin(), order.end(),
                               [](auto& a) { return a->style() == AlertActionStyle::Cancel; });
    if (cancel == order.end()) return order;
    // Copied out before the erase, which invalidates the iterator.
    AlertAction::Ptr c = *cancel;
    order.erase(cancel);
    // Sheets and stacked alerts put cancel last; two side by side put it first.
    if (buttonsSideBySide())
        order.insert(order.begin(), c);
    else
        order.push_back(c);
    return order;
}

void AlertController::actionTriggered(AlertAction& action) {
    // Keeps the controller alive for the rest of this call, since dismissing may release the
    // presenter's reference. Both objects must be owned by a shared_ptr, or shared_from_this()
    // throws.
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    auto hold = action.shared_from_this();
    auto run = [hold] {
        if (hold->handler_) hold->handler_(*hold);
    };
    // The handler waits for the dismissal, so it can present something else. An alert that is not
    // on screen has nothing to dismiss and runs it at once.
    if (presentingViewController())
        dismissViewControllerAnimated(true, run);
    else
        run();
}

// Lays out with a running y. For a sheet with a title 16 high, two plain actions and a cancel: 14
// + 16 + 14 = 44, two rows of 57 bring the card to 158, the cancel card starts at 166 and the
// total is 223.
void AlertController::loadView() {
    bool sheet = style_ == AlertControllerStyle::ActionSheet;
    // A sheet's width is a starting value; the flexible-width masks stretch its parts when the
    // presentation gives another. An alert gets kAlertWidth in both places.
    double width = sheet ? 374 : kAlertWidth;
    auto root = View::create({0, 0, width, 0});
    auto card = View::create({0, 0, width, 0});
    card->setBackgroundColor(Color::elevatedBackground());
    card->layer()->setCornerRadius(13);
    card->setClipsToBounds(true);
    root->addSubview(card);

    double y = 0;
    auto addLabel = [&](const std::string& text, const Font& font, Color color) {
        auto label = std::make_shared<Label>();
        label->setText(text);
        label->setFont(font);
        label->setTextColor(color);
        label->setTextAlignment(TextAlignment::Center);
        // Zero lines means no limit, so long text wraps and the measured height moves everything
        // below it.
        label->setNumberOfLines(0);
        Size s = label->sizeThatFits({width - 32, 1000});
        label->setFrame({16, y, width - 32, s.height});
        label->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
        card->addSubview(label);
        y += s.height;
    };
    if (!title().empty() || message_) y += sheet ? 14 : 20;
    if (!title().empty())
        addLabel(title(), sheet ? Font::boldSystemFontOfSize(13) : Font::boldSystemFontOfSize(17),
                 sheet ? Color::secondaryLabel() : Color::label());
    if (message_) {
        y += 4;
        addLabel(*message_, Font::systemFontOfSize(13),
                 sheet ? Color::secondaryLabel() : Color::label());
    }
    if (!title().empty() || message_) y += sheet ? 14 : 20;
    for (auto& field : textFields_) {
        field->setFrame({16, y, width - 32, 28});
        field->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
        card->addSubview(field);
        y += 28 + 8;
    }
    // Each field already added a gap of 8 below itself; this widens the last one before the
    // buttons.
    if (!textFields_.empty()) y += 8;

    auto order = displayOrder();
    bool sideBySide = buttonsSideBySide();
    double cardBottom = y;
    buttons_.clear();
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto& action = order[i];
        auto button = Button::create();
        button->setTitle(action->title());
        bool bold = action->style() == AlertActionStyle::Cancel || action.get() == preferred_;
        button->titleLabel()->setFont(bold ? Font::boldSystemFontOfSize(17)
                                           : Font::systemFontOfSize(17));
        if (action->style() == AlertActionStyle::Destructive)
            button->setTitleColor(Color::rgb255(255, 59, 48));
        button->setEnabled(action->isEnabled());
        // The closure does not own the action, so a button kept elsewhere cannot keep the handler
        // and what it captures alive. A tap after the action is gone does nothing.
        std::weak_ptr<AlertAction> weak = action;
        button->addTarget(nullptr, ControlEventTouchUpInside, [weak](Control&, unsigned) {
            if (auto a = weak.lock()) a->trigger();
        });
        buttons_.push_back(button);
        bool separateCancel = sheet && action->style() == AlertActionStyle::Cancel;
        if (separateCancel) {
            // This position is provisional, as cardBottom does not include the button rows yet;
            // the frame is set again after the loop.
            cancelCard_ =
                View::create({0, cardBottom + kAlertControllerMargin, width, kButtonHeight});
            cancelCard_->setBackgroundColor(
                Color::withDark(Color::white(), Color::rgb255(44, 44, 46)));
            cancelCard_->layer()->setCornerRadius(13);
            cancelCard_->setClipsToBounds(true);
            cancelCard_->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
            button->setFrame({0, 0, width, kButtonHeight});
            button->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
            cancelCard_->addSubview(button);
            root->addSubview(cancelCard_);
            // Skips the separator and the card, and leaves y alone, so the cancel button adds
            // nothing to the main card's height.
            continue;
        }
        auto line = View::create({0, y, width, 0.5});
        line->setBackgroundColor(Color::separator());
        line->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
        if (sideBySide) {
            double w = width / 2;
            // One full-width line serves both buttons, so the second adds none.
            if (i == 0) card->addSubview(line);
            // These frames have no flexible-width mask, which suits a card whose width stays at
            // kAlertWidth.
            button->setFrame({w * double(i), y, w, kButtonHeight - 13});
            if (i == 1) {
                // The divider between the two buttons.
                auto divider = View::create({w - 0.25, y, 0.5, kButtonHeight - 13});
                divider->setBackgroundColor(Color::separator());
                divider->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin |
                                             ViewAutoresizingFlexibleRightMargin);
                card->addSubview(divider);
            }
        } else {
            card->addSubview(line);
            button->setFrame({0, y, width, sheet ? kButtonHeight : kButtonHeight - 13});
            button->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
            y += button->frame().height();
        }
        card->addSubview(button);
    }
    // Both buttons share one row, so its height is added once, after the loop; stacked buttons
    // have already added theirs.
    if (sideBySide) y += kButtonHeight - 13;
    cardBottom = y;
    card->setFrame({0, 0, width, cardBottom});
    card->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    double total = cardBottom;
    if (cancelCard_) {
        cancelCard_->setFrame({0, cardBottom + kAlertControllerMargin, width, kButtonHeight});
        total = cancelCard_->frame().maxY();
    }
    root->setFrame({0, 0, width, total});
    // AlertPresentation takes its height from here, so it must equal the root's height with the
    // cancel card included.
    setPreferredContentSize({width, total});
    setView(root);
}

}  // namespace ui
