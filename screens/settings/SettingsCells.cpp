/*
 * Builds the labels, rows and bar buttons of the settings screens and looks up their texts. Apart
 * from one shared logger the functions keep no state. Rows are laid out once at a width of 375,
 * and autoresizing masks then adapt them to the real width.
 */
#include "screens/settings/SettingsCells.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/BarButtonItem.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/ViewController.h"

namespace tunora::settings {

std::string localized(std::string_view key) {
    return foundation::Bundle::mainBundle().localizedStringForKey(key, "");
}

std::shared_ptr<ui::Label> makeLabel(std::string_view text, const ui::Font& font, ui::Color color) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setText(text);
    return label;
}

// The caption spans 16 to 300 (375 - 16 - 16 - 59 = 284 wide). A control 51 wide would start at
// 375 - 16 - 51 = 308, leaving a gap of 8. A null control gives a row with the caption alone.
std::shared_ptr<ui::TableViewCell> makeControlRow(const std::shared_ptr<ui::Label>& caption,
                                                  const std::shared_ptr<ui::View>& control,
                                                  double height) {
    auto cell = std::make_shared<ui::TableViewCell>();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame({0, 0, 375, height});
    auto& content = *cell->contentView();
    content.setFrame({0, 0, 375, height});
    caption->setFrame({16, 0, 375 - 16 - 16 - 59, height});
    caption->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    content.addSubview(caption);
    if (control) {
        // The control is read out with its row's caption.
        if (control->accessibilityLabel().empty()) control->setAccessibilityLabel(caption->text());
        auto size = control->sizeThatFits({375, height});
        control->setFrame(
            {375 - 16 - size.width, (height - size.height) / 2, size.width, size.height});
        // Only the left margin flexes, so the control keeps its size and its distance of 16 from
        // the trailing edge while the caption takes up the extra width.
        control->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        content.addSubview(control);
    }
    return cell;
}

// Does nothing for a controller outside a navigation controller, so call it once the controller
// has been embedded.
void styleNavigationBar(ui::ViewController& controller) {
    auto* nav = controller.navigationController();
    if (!nav) return;
    // This is a copy; the changes reach the bar only when it is set back below.
    auto appearance = nav->navigationBar().standardAppearance();
    appearance.backgroundColor = UIColorRadio::grey100FixColor();
    appearance.titleColor = ui::Color::white();
    appearance.tintColor = ui::Color::white();
    nav->navigationBar().setStandardAppearance(appearance);
}

const foundation::Logger& generalLog() {
    static const foundation::Logger log("de.tunora.tunora", "General");
    return log;
}

void addCloseButton(ui::ViewController& controller) {
    // The handler holds a plain pointer and does not keep the controller alive, so it must not run
    // after the controller is gone.
    auto* vc = &controller;
    auto item = ui::BarButtonItem::withTitle(
        localized("tnr_btn_close"), [vc](auto&&...) { vc->dismissViewControllerAnimated(true); });
    // White on the dark bar, whatever tint the bar had when the button was made.
    item->setTintColor(ui::Color::white());
    controller.navigationItem().setLeftBarButtonItem(item);
}

// Needs the label's final frame, and an icon placed in the same coordinates. With a label from 0
// to 300 and text 100 wide, x is 150 - 50 - 8 - 24 = 68: the icon ends at 92 and the text starts
// at 100. Text that fills the label would give -32, which is raised to the label's left edge.
void placeIconBeforeCentredText(ui::ImageView& icon, const ui::Label& label) {
    constexpr double kSide = 24, kGap = 8;
    const auto f = label.frame();
    const double text = std::min(label.intrinsicContentSize().width, f.width());
    const double x = std::max(f.minX(), f.midX() - text / 2 - kGap - kSide);
    icon.setFrame({x, f.midY() - kSide / 2, kSide, kSide});
}

}  // namespace tunora::settings
