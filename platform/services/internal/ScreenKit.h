#pragma once
// Small building blocks of the services' own screens (consent layers, tracking prompt,
// in-app messages, pre-roll countdown): a card that stacks its rows, labels and buttons.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Value.h"
#include "ui/Button.h"
#include "ui/Color.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace services::internal {

// Stacks its subviews top to bottom with a spacing; labels take the height they need,
// other views the height of their frame. Sizes itself to its content when asked.
class ColumnView : public ui::View {
public:
    explicit ColumnView(double spacing = 12, ui::EdgeInsets padding = {20, 20, 20, 20});
    const char* className() const override { return "ColumnView"; }
    void layoutSubviews() override;
    ui::Size sizeThatFits(ui::Size size) const override;

private:
    double spacing_;
    ui::EdgeInsets padding_;
};

std::shared_ptr<ui::Label> makeLabel(std::string_view text, double size, bool bold,
                                     ui::Color color = ui::Color::rgb255(28, 28, 30));
enum class ButtonStyle { Filled, Outlined, Plain };
std::shared_ptr<ui::Button> makeButton(std::string_view title, ButtonStyle style,
                                       std::function<void()> action);
// A dimmed full-screen backdrop with `card` centred on it, `cardWidth` wide at most.
std::shared_ptr<ui::View> makeBackdrop(std::shared_ptr<ui::View> card, double cardWidth,
                                       ui::Rect frame = {0, 0, 390, 844});

// A tap on a button (what a test or a person's tap does).
void tap(ui::Button& button);

// The message's text under `key`, or `fallback` when it is missing, not text or empty.
std::string messageText(const foundation::Value& message, const char* key, const char* fallback);

inline constexpr ui::Color kAccent = ui::Color::rgb255(224, 36, 94);

}  // namespace services::internal
