/*
 * Builds a modal card from the consent message, with one switch per category and four buttons. The
 * switches start from the accepted categories, and from then on they are the only record of the
 * user's choice, read when save is tapped. Each button turns into a ConsentAction that goes to the
 * ConsentManager together with this controller. Switches and buttons are created in loadView, so
 * their getters return null before it has run.
 */
#include "services/PrivacyManagerViewController.h"

#include <algorithm>

#include "services/ConsentManager.h"
#include "services/internal/ScreenKit.h"
#include "ui/Switch.h"

namespace services {

using namespace internal;

namespace {

// A category row: name, the vendors that need it, and its switch on the right.
class CategoryRow : public ui::View {
public:
    CategoryRow(std::shared_ptr<ui::Label> name, std::shared_ptr<ui::Label> vendors,
                std::shared_ptr<ui::Switch> toggle)
        : name_(std::move(name)), vendors_(std::move(vendors)), toggle_(std::move(toggle)) {
        addSubview(name_);
        addSubview(vendors_);
        addSubview(toggle_);
    }
    // The 64 points kept from the text hold the 51-point switch and a 13-point gap. At width 296
    // the labels wrap at 232; heights of 18 and 15 plus the gap of 4 make 37, so the 44 minimum
    // applies. The widths and the gap must match layoutSubviews, or the text will not fit the
    // measured row.
    ui::Size sizeThatFits(ui::Size size) const override {
        const double w = size.width - 64;
        return {size.width, std::max(44.0, name_->sizeThatFits({w, 10000}).height +
                                               vendors_->sizeThatFits({w, 10000}).height + 4)};
    }
    void layoutSubviews() override {
        ui::View::layoutSubviews();
        const double w = bounds().size.width - 64;
        const double h1 = name_->sizeThatFits({w, 10000}).height;
        name_->setFrame({0, 0, w, h1});
        vendors_->setFrame({0, h1 + 4, w, vendors_->sizeThatFits({w, 10000}).height});
        // Right-aligned and centred vertically: in a row 44 high the switch starts at (44 - 31) /
        // 2 = 6.5.
        toggle_->setFrame({bounds().size.width - 51, (bounds().size.height - 31) / 2, 51, 31});
    }

private:
    std::shared_ptr<ui::Label> name_, vendors_;
    std::shared_ptr<ui::Switch> toggle_;
};
}  // namespace

PrivacyManagerViewController::PrivacyManagerViewController(
    foundation::Value message, std::vector<std::string> acceptedCategories,
    std::weak_ptr<ConsentManager> manager)
    : message_(std::move(message)),
      accepted_(std::move(acceptedCategories)),
      manager_(std::move(manager)) {
    setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    // Rules out dismissal by gesture, so the user leaves through a button and the manager receives
    // an action.
    setModalInPresentation(true);
}

std::shared_ptr<ui::Switch> PrivacyManagerViewController::switchForCategory(
    const std::string& id) const {
    auto it = switches_.find(id);
    return it == switches_.end() ? nullptr : it->second;
}

void PrivacyManagerViewController::loadView() {
    auto card = std::make_shared<ColumnView>(12, ui::EdgeInsets{24, 22, 20, 22});
    card->addSubview(
        makeLabel(messageText(message_, "privacyManagerTitle", "Privacy settings"), 20, true));
    for (const auto& category : message_["categories"].arrayValue()) {
        // The id keys both the switch and the saved choice, so a category without a string id gets
        // no row.
        if (!category["id"].isString()) continue;
        const std::string id = category["id"].string();
        std::string vendors;
        for (const auto& v : message_["vendors"].arrayValue()) {
            const auto& cats = v["categories"].arrayValue();
            // Lists each vendor that names this category, so one vendor can appear under several.
            // If the first and third of three vendors match, the text is their two names joined by
            // a comma.
            if (std::any_of(cats.begin(), cats.end(), [&](const foundation::Value& c) {
                    return c.isString() && c.string() == id;
                }))
                vendors += (vendors.empty() ? "" : ", ") + v["name"].stringValue();
        }
        auto toggle = std::make_shared<ui::Switch>();
        // An accepted id that has no category in the message gets no switch, and so is not part of
        // a saved choice.
        toggle->setOn(std::find(accepted_.begin(), accepted_.end(), id) != accepted_.end());
        toggle->setOnTintColor(kAccent);
        switches_[id] = toggle;
        auto row = std::make_shared<CategoryRow>(
            makeLabel(category["name"].stringValue(), 15, true),
            makeLabel(vendors, 12, false, ui::Color::rgb255(110, 110, 115)), toggle);
        row->setFrame({0, 0, 300, row->sizeThatFits({296, 10000}).height});
        card->addSubview(row);
    }
    // Makes the tap handler for one action type. The switches are read at the time of the tap, not
    // when the button is built.
    auto act = [this](ConsentActionType type) {
        return [this, type] {
            ConsentAction action{type, {}};
            // Only saving sends a category list, in id order because the map is sorted. For the
            // other actions the list stays empty and the type alone tells the manager what was
            // chosen.
            if (type == ConsentActionType::SaveAndExit)
                for (const auto& [id, toggle] : switches_)
                    if (toggle->isOn()) action.acceptedCategories.push_back(id);
            // The strong reference keeps the controller alive while the manager handles the
            // action, even if its presenter lets go of it. It requires the controller to be owned
            // by a shared_ptr.
            auto self = std::static_pointer_cast<ui::ViewController>(shared_from_this());
            // The manager is held weakly; once it is gone, a tap does nothing.
            if (auto m = manager_.lock()) m->handleAction(action, self);
        };
    };
    save_ = makeButton(messageText(message_, "saveLabel", "Save choices"), ButtonStyle::Filled,
                       act(ConsentActionType::SaveAndExit));
    accept_ = makeButton(messageText(message_, "acceptAllLabel", "Accept all"), ButtonStyle::Outlined,
                         act(ConsentActionType::AcceptAll));
    reject_ = makeButton(messageText(message_, "rejectAllLabel", "Reject all"), ButtonStyle::Outlined,
                         act(ConsentActionType::RejectAll));
    cancel_ = makeButton(messageText(message_, "cancelLabel", "Back"), ButtonStyle::Plain,
                         act(ConsentActionType::PMCancel));
    // The explicit conversions give the braced list one element type, which the loop needs.
    for (ui::View::Ptr b : {ui::View::Ptr(save_), ui::View::Ptr(accept_), ui::View::Ptr(reject_),
                            ui::View::Ptr(cancel_)})
        card->addSubview(b);
    setView(makeBackdrop(card, 360));
}

}  // namespace services
