#include "screens/settings/JSONTableViewCell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "foundation/JSON.h"
#include "foundation/RegularExpression.h"
#include "screens/settings/JSONTableView.h"
#include "toolkit/UIColorRadio.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/Pasteboard.h"
#include "ui/ScrollView.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/TextView.h"
#include "ui/Window.h"

namespace tunora {

namespace {

constexpr double kHairline = 0.5;
const ui::Color kLightGray = ui::Color::white(2.0 / 3.0);

ui::Font titleFont() { return ui::Font::systemFontOfSize(15); }

// A value text sized to its text, as a text view that does not scroll is: its height follows
// the width it is given. A long press selects the whole value (drawn highlighted) and copies
// it to the clipboard; a tap on it, or selecting another value, ends the selection.
class ValueTextView : public ui::TextView {
public:
    ValueTextView() {
        auto press = ui::LongPressGestureRecognizer::create([this](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureRecognizerState::Began) selectAndCopy();
        });
        addGestureRecognizer(press);
        addGestureRecognizer(ui::TapGestureRecognizer::create([this](auto&) { deselect(); }));
    }
    ~ValueTextView() override {
        if (selectedValue() == this) selectedValue() = nullptr;
    }
    bool isSelected() const { return selectedValue() == this; }
    void selectAndCopy() {
        if (!isSelectable() || isEditable() || text().empty()) return;
        if (auto* other = selectedValue(); other && other != this) other->deselect();
        selectedValue() = this;
        setBackgroundColor(ui::Color::cellSelection());
        ui::Pasteboard::general().setString(text());
    }
    void deselect() {
        if (!isSelected()) return;
        selectedValue() = nullptr;
        setBackgroundColor(ui::Color::clear());
    }

    ui::Size intrinsicContentSize() const override {
        const double width = bounds().width();
        // Asked often while solving; the text sets it only once per width and text.
        if (width != cachedWidth_ || text() != cachedText_) {
            cachedHeight_ = sizeThatFits({width > 0 ? width : 1e9, 1e9}).height;
            cachedWidth_ = width;
            cachedText_ = text();
        }
        return {ui::ViewNoIntrinsicMetric, cachedHeight_};
    }
    void layoutSubviews() override {
        ui::TextView::layoutSubviews();
        if (bounds().width() != laidOutWidth_) {
            laidOutWidth_ = bounds().width();
            invalidateIntrinsicContentSize();
        }
    }

private:
    // The one selected value of the process (main thread only).
    static ValueTextView*& selectedValue() {
        static ValueTextView* selected = nullptr;
        return selected;
    }
    double laidOutWidth_ = -1;
    mutable double cachedWidth_ = -1, cachedHeight_ = 0;
    mutable std::string cachedText_;
};

// Text the renderer can set: invalid UTF-8 bytes become U+FFFD, and a very long value is cut
// (at a character boundary) so that laying out one row stays cheap.
std::string displayable(const std::string& text) {
    constexpr std::size_t kMaxShown = 8 * 1024;
    std::string out;
    out.reserve(std::min(text.size(), kMaxShown + 3));
    std::size_t i = 0;
    while (i < text.size()) {
        if (out.size() >= kMaxShown) {
            out += "\xE2\x80\xA6";
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && len > 1) {
            // No overlong forms, surrogates or values past U+10FFFF.
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(len == 2 && c < 0xC2) && !(len == 3 && c == 0xE0 && c1 < 0xA0) &&
                 !(len == 3 && c == 0xED && c1 >= 0xA0) && !(len == 4 && c == 0xF0 && c1 < 0x90) &&
                 !(len == 4 && (c > 0xF4 || (c == 0xF4 && c1 >= 0x90)));
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// The height of a key at a width without shaping the text, where the answer is sure: a key
// of printable ASCII whose characters' widths (each measured once) add up to less than the
// width takes one line, as tall as any line of ASCII in the font. Opening a log section
// places thousands of rows, and their keys are short: "0", "1", ... or field names.
std::optional<double> oneLineHeight(const std::string& text, const ui::Font& font, double width) {
    constexpr std::size_t kLongest = 64;
    if (text.empty() || text.size() > kLongest) return std::nullopt;
    struct Metrics {
        double size = -1;
        int weight = 0;
        std::string family;
        std::array<double, 95> widths{};
        double lineHeight = 0;
    };
    static Metrics m;
    if (font.isItalic()) return std::nullopt;
    if (m.size != font.pointSize() || m.weight != font.weight() || m.family != font.familyName()) {
        m.size = font.pointSize();
        m.weight = font.weight();
        m.family = font.familyName();
        for (int c = 0x20; c < 0x7F; ++c)
            m.widths[c - 0x20] =
                ui::Label::measure(ui::AttributedString(std::string(1, char(c))), font, -1, 1).width;
        m.lineHeight = ui::Label::measure(ui::AttributedString("0"), font, -1, 1).height;
    }
    // Kerning and ligatures only narrow a run of these glyphs; the slack covers rounding.
    double sum = 1;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) return std::nullopt;
        sum += m.widths[c - 0x20];
    }
    if (sum > width) return std::nullopt;
    return m.lineHeight;
}

}  // namespace

void JSONRowList::addArrangedSubview(const ui::View::Ptr& row) { rows_.push_back(row); }

void JSONRowList::removeAllRows() {
    for (const auto& row : std::vector<ui::View::Ptr>(subviews())) row->removeFromSuperview();
    rows_.clear();
}

void JSONRowList::showRowsIn(const ui::Rect& area) {
    // The rows lie one below the other: the first to show is found by bisection, so
    // scrolling through thousands of rows looks at the few on screen only.
    const auto first = std::partition_point(rows_.begin(), rows_.end(), [&](const auto& row) {
        return row->frame().maxY() <= area.minY();
    });
    auto last = first;
    while (last != rows_.end() && (*last)->frame().minY() < area.maxY()) ++last;
    for (const auto& view : std::vector<ui::View::Ptr>(subviews())) {
        const auto at = std::find(first, last, view);
        if (at == last) view->removeFromSuperview();
    }
    for (auto it = first; it != last; ++it)
        if ((*it)->superview() != this && !(*it)->isHidden()) addSubview(*it);
}

JSONTableViewCell::JSONTableViewCell(const ui::Rect& frame)
    : ui::View(frame),
      defaultTextColor_(UIColorRadio::grey80Color()) {
    setupViews();
}

// The key's label and the hairline are made when first needed too: a row off screen is
// measured, not drawn.
void JSONTableViewCell::setupViews() {}

const std::shared_ptr<ui::Label>& JSONTableViewCell::titleLabel() const {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<ui::Label>();
        titleLabel_->setTextAlignment(ui::TextAlignment::Natural);
        styleTitle();
        const_cast<JSONTableViewCell*>(this)->insertSubview(titleLabel_, 0);
    }
    return titleLabel_;
}

const std::shared_ptr<ui::Layer>& JSONTableViewCell::bottomLineLayer() const {
    if (!bottomLineLayer_) {
        bottomLineLayer_ = ui::Layer::create();
        layer()->insertSublayer(bottomLineLayer_, 0);
    }
    return bottomLineLayer_;
}

void JSONTableViewCell::styleTitle() const {
    if (!titleLabel_) return;
    titleLabel_->setFont(titleFont());
    titleLabel_->setText(title_);
    titleLabel_->setTextColor(defaultTextColor_);
    titleLabel_->setNumberOfLines(0);
}

// A row shows a value or an arrow, and holds child rows only once opened: each part is made
// when first needed (a log section opens thousands of rows at once, most of them off screen).
const std::shared_ptr<ui::TextView>& JSONTableViewCell::valueText() const {
    if (!valueText_) {
        valueText_ = std::make_shared<ValueTextView>();
        valueText_->setFont(ui::Font::systemFontOfSize(13, ui::FontWeight::Light));
        valueText_->setBackgroundColor(ui::Color::clear());
        valueText_->setTextAlignment(ui::TextAlignment::Natural);
        // Read-only: no keyboard, no edits; the text can still be selected.
        valueText_->setEditable(false);
    }
    return valueText_;
}

const std::shared_ptr<ui::Image>& JSONTableViewCell::arrowImage() const {
    if (!arrowImageLoaded_) {
        arrowImage_ = ui::Image::named("downArrow");
        arrowImageLoaded_ = true;
    }
    return arrowImage_;
}

std::string JSONTableViewCell::arrowLabel() const { return title_ + " contents"; }

const std::shared_ptr<ui::Button>& JSONTableViewCell::expandButton() const {
    if (!expandButton_) {
        expandButton_ = ui::Button::create(ui::ButtonType::Custom);
        // Room below the arrow of a row that has child rows.
        expandButton_->setContentEdgeInsets({0, 10, canExpand_ ? 8.0 : 0.0, 10});
        expandButton_->setImage(arrowImage());
        expandButton_->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
        auto* self = const_cast<JSONTableViewCell*>(this);
        expandButton_->addTarget(self, ui::ControlEventTouchUpInside,
                                 [self](ui::Control&, unsigned) { self->expandButtonDidPress(); });
        expandButton_->setTintColor(kLightGray);
        expandButton_->setTransform(ui::AffineTransform::rotation(isExpanded_ ? M_PI : 0));
        // The arrow is read out as its row's opener: the row's title and whether it is open.
        expandButton_->setAccessibilityLabel(arrowLabel());
        expandButton_->setAccessibilityValue(isExpanded_ ? kExpandedValue : kCollapsedValue);
    }
    if (arrow_ && expandButton_->superview() != this) {
        // Above an empty container's value, which reaches under the arrow.
        auto* self = const_cast<JSONTableViewCell*>(this);
        if (showsValue())
            self->insertSubviewAbove(expandButton_, valueText_.get());
        else
            self->insertSubview(expandButton_, 1);
    }
    return expandButton_;
}

const std::shared_ptr<JSONRowList>& JSONTableViewCell::expandStack() const {
    if (!expandStack_) {
        expandStack_ = std::make_shared<JSONRowList>();
        expandStack_->setHidden(true);
        const_cast<JSONTableViewCell*>(this)->addSubview(expandStack_);
    }
    return expandStack_;
}

bool JSONTableViewCell::showsArrow() const { return arrow_; }

bool JSONTableViewCell::showsValue() const { return valueText_ && valueText_->superview() == this; }

std::optional<std::string> JSONTableViewCell::rawText(const foundation::Value& value) {
    using T = foundation::Value::Type;
    switch (value.type()) {
        case T::Null:
        case T::JsonNull:
            return std::string("null");
        case T::Bool:
            return std::string(value.boolValue() ? "true" : "false");
        case T::Integer:
        case T::Double:
            if (value.isDouble() && !std::isfinite(value.doubleValue()))
                return DataValidator::textOf(value.doubleValue());
            return foundation::json::write(value);
        case T::String:
            return std::string(value.string());
        default:
            return std::nullopt;
    }
}

JSONTableViewCell::Checked JSONTableViewCell::checkValue(const std::string& text) {
    if (text.empty() || text[0] != '!') return {true, text};
    static const auto part = foundation::RegularExpression::make(R"(\(([^()]*)\))");
    if (!part || !part->firstMatch(text)) return {true, text};
    // "!(value,rule)": the rule is the last ",Type[" or ",Type(" of the marker, since the
    // value may hold anything while the rule comes from the screen's own table.
    std::string inner = text;
    if (inner.starts_with("!(") && inner.ends_with(")")) {
        inner = inner.substr(2, inner.size() - 3);
        std::size_t best = std::string::npos;
        for (const char* type : {"String", "Int", "Float", "Double"})
            for (const char open : {'(', '['}) {
                const std::string needle = std::string(",") + type + open;
                const auto at = inner.rfind(needle);
                if (at != std::string::npos && (best == std::string::npos || at > best)) best = at;
            }
        if (best != std::string::npos)
            return {false, inner.substr(0, best) + " \xC2\xB7 " + inner.substr(best + 1)};
    }
    return {false, text};
}

void JSONTableViewCell::configure(int depth) {
    styleTitle();
    if (expandStack_) {
        expandStack_->removeAllRows();
        expandStack_->setHidden(true);
    }
    if (expandButton_) expandButton_->removeFromSuperview();
    if (valueText_) valueText_->removeFromSuperview();
    arrow_ = false;
    invalidateHeight();

    const bool container = data_.isArray() || data_.isDictionary();
    if (!container || depth >= kMaxDepth) {
        std::string text =
            container ? foundation::json::write(data_) : rawText(data_).value_or("unknown");
        auto checked = checkValue(text);
        valueText();
        insertSubview(valueText_, 1);
        valueText_->setText(displayable(checked.text));
        if (valueText_->text() == "unknown") valueText_->setText(kNoEntries);
        // What assistive technology reads for the value, as for any text view.
        valueText_->setAccessibilityValue(valueText_->text());
        valueText_->setTextColor(checked.valid ? defaultTextColor_ : invalidDataTextColor_);
        valueText_->setSelectable(true);
        canExpand_ = false;
        return;
    }

    // The child rows are built when the row first opens (buildChildren), so a large log
    // costs nothing until it is looked at.
    depth_ = depth;
    childrenBuilt_ = false;
    canExpand_ = data_.count() > 0;
    // The arrow is made when the row is first laid out, that is once it is on screen.
    arrow_ = true;
    if (expandButton_) {
        auto insets = expandButton_->contentEdgeInsets();
        insets.bottom = canExpand_ ? 8 : 0;
        expandButton_->setContentEdgeInsets(insets);
        expandButton_->setAccessibilityLabel(arrowLabel());
    }
    if (!canExpand_) {
        // An empty container keeps its (empty) value beside an arrow that opens nothing.
        valueText();
        insertSubview(valueText_, 1);
    }
    if (expandButton_) expandButton();
    if (!canExpand_) return;
    bottomPadding_ = 0;
}

void JSONTableViewCell::buildChildren() {
    if (childrenBuilt_ || !canExpand_) return;
    childrenBuilt_ = true;
    auto addChild = [&](const std::string& key, const foundation::Value& value) {
        auto row = std::make_shared<JSONTableViewCell>();
        row->parentRow_ = this;
        row->arrowImage_ = arrowImage();
        row->arrowImageLoaded_ = true;
        row->setTitle(key);
        row->setData(value);
        row->configure(depth_ + 1);
        expandStack()->addArrangedSubview(row);
    };
    if (const auto* object = data_.ifDictionary()) {
        for (const auto& [key, value] : *object) addChild(key, value);
    } else if (const auto* array = data_.ifArray()) {
        for (std::size_t i = 0; i < array->size(); ++i) addChild(std::to_string(i), (*array)[i]);
    }
    invalidateHeight();
}

void JSONTableViewCell::setExpanded(bool expanded) {
    if (expanded) buildChildren();
    isExpanded_ = expanded;
    if (expandButton_) {
        expandButton_->setAccessibilityLabel(arrowLabel());
        expandButton_->setAccessibilityValue(expanded ? kExpandedValue : kCollapsedValue);
    }
    if (canExpand_) animateExpansion();
}

bool JSONTableViewCell::isValueSelected() const {
    if (!valueText_) return false;
    auto* value = dynamic_cast<const ValueTextView*>(valueText_.get());
    return value && value->isSelected();
}

void JSONTableViewCell::expandButtonDidPress() { setExpanded(!isExpanded_); }

void JSONTableViewCell::animateExpansion() {
    const bool open = isExpanded_;
    expandStack();
    if (open && expandStack_->isHidden() && bounds().width() > 0) {
        // The rows that appear are placed at once (a section may hold thousands); only the
        // rows around them move with the animation.
        ui::View::performWithoutAnimation([this] {
            expandStack_->setAlpha(0);
            expandStack_->setHidden(false);
            placeChildRows(bounds().width());
            expandStack_->layoutIfNeeded();
        });
    }
    expandStack_->setHidden(!open);
    invalidateHeight();
    // The tree's scrollable height follows the rows.
    const JSONTableViewCell* root = this;
    while (root->parentRow_) root = root->parentRow_;
    JSONTableView* tree = nullptr;
    for (auto* v = root->superview(); v && !tree; v = v->superview())
        tree = dynamic_cast<JSONTableView*>(v);
    ui::View::animateWithSpring(0.3, 0, 1.0, 0, 0, [this, open, tree] {
        expandStack_->setAlpha(open ? 1 : 0);
        // A row not yet on screen turns its arrow when it makes it.
        if (expandButton_)
            expandButton_->setTransform(ui::AffineTransform::rotation(open ? M_PI : 0));
        if (tree) {
            tree->setNeedsLayout();
            tree->layoutIfNeeded();
        } else {
            layoutIfNeeded();
        }
    });
}

void JSONTableViewCell::placeChildRows(double width) {
    const double childWidth = width - leftPadding_;
    double y = 0;
    if (!expandStack_) return;
    if (!expandStack_->isHidden())
        for (const auto& v : expandStack_->arrangedSubviews()) {
            auto* row = dynamic_cast<JSONTableViewCell*>(v.get());
            if (!row || row->isHidden()) continue;
            const double h = row->heightForWidth(childWidth);
            row->setFrame({{0, y}, {childWidth, h}});
            y += h;
        }
    expandStack_->setFrame(
        {{leftPadding_, verticalPadding_ + headerHeight(width)}, {childWidth, y}});
}

void JSONTableViewCell::showVisibleChildRows() {
    if (!expandStack_ || expandStack_->isHidden()) return;
    // The area to fill: the scroll view's visible bounds, or the window's outside one.
    const ui::View* area = nullptr;
    for (const ui::View* v = superview(); v && !area; v = v->superview())
        if (dynamic_cast<const ui::ScrollView*>(v)) area = v;
    if (!area) area = window();
    if (!area) return;
    expandStack_->showRowsIn(area->convertRectToView(area->bounds(), expandStack_.get()));
    for (const auto& view : expandStack_->subviews())
        if (auto* row = dynamic_cast<JSONTableViewCell*>(view.get())) row->showVisibleChildRows();
}

void JSONTableViewCell::invalidateHeight() {
    // Up through the rows holding this one, whether they are in the view tree or not.
    for (JSONTableViewCell* row = this; row; row = row->parentRow_) {
        row->measuredWidth_ = -1;
        row->setNeedsLayout();
        // A root row is arranged by constraints: its height is its content size.
        if (!row->parentRow_) row->invalidateIntrinsicContentSize();
    }
}

double JSONTableViewCell::headerHeight(double width) const {
    // The key over the value (8 apart) at the left; the arrow, 44 wide, at the right as tall
    // as the row's text.
    const bool arrow = showsArrow();
    const bool value = showsValue();
    const double textWidth = std::max(1.0, width - leftPadding_ - (arrow ? 44 : 0));
    double height = 0;
    if (titleLabel_)
        height = titleLabel_->sizeThatFits({textWidth, 1e9}).height;
    else if (const auto quick = oneLineHeight(title_, titleFont(), textWidth))
        height = *quick;
    else if (!title_.empty())
        height = ui::Label::measure(ui::AttributedString(title_), titleFont(), textWidth, 0).height;
    if (value)
        height +=
            8 + valueText_->sizeThatFits({std::max(1.0, width - 2 * leftPadding_), 1e9}).height;
    if (arrow) height = std::max(height, arrowHeight());
    return height;
}

// The arrow button's height (its image and insets), known before the button is made.
double JSONTableViewCell::arrowHeight() const {
    if (expandButton_) return expandButton_->intrinsicContentSize().height;
    const auto& image = arrowImage();
    return (image ? std::ceil(image->size().height) : 0) + (canExpand_ ? 8 : 0);
}

double JSONTableViewCell::heightForWidth(double width) const {
    if (width == measuredWidth_) return measuredHeight_;
    double height = verticalPadding_ + headerHeight(width) + bottomPadding_;
    if (expandStack_ && !expandStack_->isHidden())
        for (const auto& v : expandStack_->arrangedSubviews())
            if (auto* row = dynamic_cast<const JSONTableViewCell*>(v.get());
                row && !row->isHidden())
                height += row->heightForWidth(width - leftPadding_);
    measuredWidth_ = width;
    measuredHeight_ = height;
    return height;
}

ui::Size JSONTableViewCell::intrinsicContentSize() const {
    return {ui::ViewNoIntrinsicMetric, heightForWidth(bounds().width())};
}

void JSONTableViewCell::layoutSubviews() {
    ui::View::layoutSubviews();
    const auto b = bounds();
    if (b.width() != laidOutWidth_) {
        // Text wraps with the width: a root row's height was measured at its old width.
        laidOutWidth_ = b.width();
        if (!parentRow_) invalidateIntrinsicContentSize();
    }
    if (!parentRow_ && b.height() != laidOutHeight_) {
        // The tree's scrollable height follows its root rows, also when a row that opened
        // out of view grew after the tree was laid out.
        laidOutHeight_ = b.height();
        for (auto* v = superview(); v; v = v->superview())
            if (auto* tree = dynamic_cast<JSONTableView*>(v)) {
                tree->setNeedsLayout();
                break;
            }
    }
    const double width = b.width();
    const bool arrow = showsArrow();
    const double textWidth = std::max(1.0, width - leftPadding_ - (arrow ? 44 : 0));
    const double header = headerHeight(width);
    const double y = verticalPadding_;
    const auto title = titleLabel()->sizeThatFits({textWidth, 1e9});
    // The key takes the height the value leaves: beside a taller arrow it is centred on it.
    double titleHeight = header;
    if (showsValue()) {
        const double valueWidth = std::max(1.0, width - 2 * leftPadding_);
        const double valueHeight = valueText_->sizeThatFits({valueWidth, 1e9}).height;
        titleHeight = header - 8 - valueHeight;
        valueText_->setFrame({{leftPadding_, y + titleHeight + 8}, {valueWidth, valueHeight}});
    }
    titleLabel_->setFrame({{leftPadding_, y}, {std::min(title.width, textWidth), titleHeight}});
    if (arrow) expandButton()->setFrame({{width - 44, y}, {44, header}});
    placeChildRows(width);
    showVisibleChildRows();
    bottomLineLayer()->setFrame(
        {{leftPadding_, b.height() - kHairline}, {b.width() - leftPadding_, kHairline}});
    bottomLineLayer_->setBackgroundColor(kLightGray);
}

}  // namespace tunora
