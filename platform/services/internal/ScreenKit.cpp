/*
 * Builds and lays out the pieces of the services' screens. ColumnView measures and places its rows
 * by one shared rule, so the height it reports matches the layout it later makes. The backdrop
 * relies on this: it asks the card for its height at a given width, then centres it. The factory
 * functions return views ready to be added as rows.
 */
#include "services/internal/ScreenKit.h"

#include <algorithm>

#include "ui/Font.h"
#include "ui/Layer.h"

namespace services::internal {

namespace {
// The height of 10000 leaves room for practically any text. A nested column is asked for its
// content height, while other views need a frame height set beforehand, as makeButton does.
double rowHeight(const ui::View& view, double width) {
    if (dynamic_cast<const ui::Label*>(&view)) return view.sizeThatFits({width, 10000}).height;
    if (auto* column = dynamic_cast<const ColumnView*>(&view))
        return column->sizeThatFits({width, 10000}).height;
    return view.frame().size.height;
}
}  // namespace

ColumnView::ColumnView(double spacing, ui::EdgeInsets padding)
    : spacing_(spacing), padding_(padding) {}

void ColumnView::layoutSubviews() {
    ui::View::layoutSubviews();
    // Rows fill the width inside the padding: a column 300 wide with 20 on both sides gives rows
    // of 260.
    const double width = bounds().size.width - padding_.left - padding_.right;
    double y = padding_.top;
    for (const auto& view : subviews()) {
        // A hidden row takes neither height nor spacing, and sizeThatFits must skip it likewise.
        if (view->isHidden()) continue;
        const double h = rowHeight(*view, width);
        view->setFrame({padding_.left, y, width, h});
        y += h + spacing_;
    }
}

ui::Size ColumnView::sizeThatFits(ui::Size size) const {
    const double width = size.width - padding_.left - padding_.right;
    double h = padding_.top + padding_.bottom;
    bool first = true;
    for (const auto& view : subviews()) {
        if (view->isHidden()) continue;
        // Spacing comes before each visible row but the first. Two rows of 44 with a spacing of 12
        // and a padding of 20 make 40 + 44 + 12 + 44 = 140.
        h += rowHeight(*view, width) + (first ? 0 : spacing_);
        first = false;
    }
    return {size.width, h};
}

std::shared_ptr<ui::Label> makeLabel(std::string_view text, double size, bool bold,
                                     ui::Color color) {
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFont(bold ? ui::Font::boldSystemFontOfSize(size) : ui::Font::systemFontOfSize(size));
    label->setTextColor(color);
    // Zero means no line limit, so long text wraps and the row grows.
    label->setNumberOfLines(0);
    return label;
}

std::shared_ptr<ui::Button> makeButton(std::string_view title, ButtonStyle style,
                                       std::function<void()> action) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle(std::string(title));
    // A column keeps the height of 44 but replaces the width. The corner radius is half that
    // height, which gives round ends.
    button->setFrame({0, 0, 100, 44});
    button->layer()->setCornerRadius(22);
    switch (style) {
        case ButtonStyle::Filled:
            button->setBackgroundColor(kAccent);
            button->setTitleColor(ui::Color::white());
            break;
        case ButtonStyle::Outlined:
            button->layer()->setBorderWidth(1.5);
            button->layer()->setBorderColor(kAccent);
            button->setTitleColor(kAccent);
            break;
        case ButtonStyle::Plain:
            button->setTitleColor(ui::Color::rgb255(88, 88, 92));
            break;
    }
    button->addTarget(nullptr, ui::ControlEventTouchUpInside, [action](ui::Control&, unsigned) {
        if (action) action();
    });
    return button;
}

std::shared_ptr<ui::View> makeBackdrop(std::shared_ptr<ui::View> card, double cardWidth,
                                       ui::Rect frame) {
    class Backdrop : public ui::View {
    public:
        Backdrop(ui::Rect f, std::shared_ptr<ui::View> c, double w)
            : ui::View(f), card_(std::move(c)), width_(w) {}
        // Worked out anew at each layout, so the card follows changes of the backdrop's size or of
        // its own content.
        void layoutSubviews() override {
            ui::View::layoutSubviews();
            const auto b = bounds().size;
            // Leaves at least 16 at each side, and below 32 above and under the card. On a
            // backdrop of 390 by 844, a card width of 320 stays 320 and starts at x = 35, and the
            // height is held to 780.
            const double w = std::min(width_, b.width - 32);
            const double h = std::min(card_->sizeThatFits({w, 10000}).height, b.height - 64);
            card_->setFrame({(b.width - w) / 2, (b.height - h) / 2, w, h});
        }

    private:
        std::shared_ptr<ui::View> card_;
        double width_;
    };
    auto backdrop = std::make_shared<Backdrop>(frame, card, cardWidth);
    backdrop->setBackgroundColor(ui::Color::black().withAlpha(0.45));
    card->setBackgroundColor(ui::Color::white());
    card->layer()->setCornerRadius(16);
    // Keeps rows from showing beyond the rounded corners.
    card->setClipsToBounds(true);
    backdrop->addSubview(card);
    return backdrop;
}

// Sends the same event that makeButton listens for, so the button's action runs.
void tap(ui::Button& button) { button.sendActionsForControlEvents(ui::ControlEventTouchUpInside); }

std::string messageText(const foundation::Value& message, const char* key, const char* fallback) {
    return message[key].isString() && !message[key].string().empty() ? message[key].string().str()
                                                                     : fallback;
}

}  // namespace services::internal
