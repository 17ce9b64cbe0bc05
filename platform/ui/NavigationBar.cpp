/*
 * Shows the top item of a navigation stack as a row of buttons and title, with an optional large
 * title row and search bar below it. Setters mostly store state and ask for layout; layoutSubviews
 * then derives the views and frames from the top item and collapse_. The same height methods serve
 * that layout and barHeight, so both agree while the bar collapses. Each item's look is kept in
 * itemAppearances_ and put back when the item is on top again. Cross fades move the old views to
 * an overlay, switch the items and lay out at once, then blend the two sets by alpha.
 */
#include "ui/NavigationBar.h"

#include <algorithm>

#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationItem.h"
#include "ui/SearchBar.h"
#include "ui/SearchController.h"

namespace ui {

// One shared default, copied by each bar when it is constructed. Changing it later leaves existing
// bars as they are.
NavigationBar::Appearance& NavigationBar::appearance() {
    static Appearance a;
    return a;
}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    largeTitleLabel_ = std::make_shared<Label>();
    // The holder gives the title a second alpha. Cross fades drive the holder's, while
    // layoutSubviews writes the label's own for the large title's collapse, so a layout during a
    // fade does not undo the fade.
    titleHolder_ = View::create();
    titleHolder_->setUserInteractionEnabled(false);
    titleHolder_->addSubview(titleLabel_);
    addSubview(titleHolder_);
    largeTitleClip_ = View::create();
    largeTitleClip_->setClipsToBounds(true);
    largeTitleClip_->addSubview(largeTitleLabel_);
    addSubview(largeTitleClip_);
    setStandardAppearance(appearance());
}

NavigationBar::~NavigationBar() = default;

void NavigationBar::setStandardAppearance(const Appearance& a) {
    applyAppearance(a);
    recordLook();
}

// Background and tint are read back from the view rather than from the appearance, since they can
// be set without going through it. With no top item there is nothing to file the look under.
void NavigationBar::recordLook() {
    if (NavigationItem* top = topItem())
        itemAppearances_[top] = {appearance_, backgroundColor(), ownTintColor()};
}

void NavigationBar::applyAppearance(const Appearance& a) {
    // Must be read before appearance_ is replaced, or the change could not be noticed.
    bool wasTranslucent = isTranslucent();
    appearance_ = a;
    // The navigation controller places its content by the bar's translucency.
    if (isTranslucent() != wasTranslucent && superview()) superview()->setNeedsLayout();
    setBackgroundColor(a.backgroundColor.value_or(Color::barBackground()));
    titleLabel_->setFont(a.titleFont.value_or(Font::boldSystemFontOfSize(17)));
    titleLabel_->setTextColor(a.titleColor.value_or(Color::label()));
    largeTitleLabel_->setFont(a.largeTitleFont.value_or(Font::boldSystemFontOfSize(34)));
    largeTitleLabel_->setTextColor(a.largeTitleColor.value_or(Color::label()));
    if (a.tintColor) setTintColor(a.tintColor);
    setNeedsLayout();
}

void NavigationBar::setTranslucent(bool translucent) {
    if (isTranslucent() == translucent) return;
    appearance_.translucent = translucent;
    recordLook();
    if (superview()) superview()->setNeedsLayout();
}

void NavigationBar::setPrefersLargeTitles(bool prefers) {
    prefersLargeTitles_ = prefers;
    if (superview()) superview()->setNeedsLayout();
    setNeedsLayout();
}

bool NavigationBar::showsLargeTitle() const {
    NavigationItem* top = topItem();
    return prefersLargeTitles_ && top &&
           top->largeTitleDisplayMode() != LargeTitleDisplayMode::Never;
}

bool NavigationBar::showsSearchBar() const { return searchBarVisibleHeight() > 0; }

void NavigationBar::setSearchBarCollapsed(bool collapsed) {
    // This offset is enough to use up both rows; the height methods clamp at zero, so an excess
    // does no harm when only one row can collapse.
    setCollapseOffset(collapsed ? kSearchBarHeight + kLargeTitleHeight : 0);
}

// The offset is one distance shared by two rows: a search bar that hides on scrolling uses it
// first, and the large title takes what is left. It has no upper limit here.
void NavigationBar::setCollapseOffset(double points) {
    points = std::max(0.0, points);
    if (collapse_ == points) return;
    collapse_ = points;
    if (superview()) superview()->setNeedsLayout();
    setNeedsLayout();
}

double NavigationBar::searchBarVisibleHeight() const {
    NavigationItem* top = topItem();
    if (!top || !top->searchController()) return 0;
    // A search bar that does not hide ignores the collapse altogether, and largeTitleVisibleHeight
    // then lets the large title collapse from the first point.
    if (!top->hidesSearchBarWhenScrolling()) return kSearchBarHeight;
    return std::max(0.0, kSearchBarHeight - collapse_);
}

double NavigationBar::largeTitleVisibleHeight() const {
    if (!showsLargeTitle()) return 0;
    NavigationItem* top = topItem();
    double used =
        top && top->searchController() && top->hidesSearchBarWhenScrolling() ? kSearchBarHeight : 0;
    // With a hiding search bar and collapse_ at kSearchBarHeight + 10, the search bar has height 0
    // and the title row kLargeTitleHeight - 10. While the search bar is still shrinking the
    // bracket is negative, and the upper clamp keeps the title row at full height.
    return std::clamp(kLargeTitleHeight - (collapse_ - used), 0.0, kLargeTitleHeight);
}

double NavigationBar::barHeight() const {
    return kHeight + largeTitleVisibleHeight() + searchBarVisibleHeight();
}

double NavigationBar::expandedBarHeight() const {
    NavigationItem* top = topItem();
    return kHeight + (showsLargeTitle() ? kLargeTitleHeight : 0) +
           (top && top->searchController() ? kSearchBarHeight : 0);
}

// The items are plain pointers that later layouts follow, so they must stay alive while they are
// in the list. The old look has to be recorded before items_ changes, because recordLook files it
// under the current top item. When the top item stays the same, its look is left untouched.
void NavigationBar::setItems(std::vector<NavigationItem*> items) {
    NavigationItem* oldTop = topItem();
    recordLook();  // colours set on the bar directly while it was on top count too
    items_ = std::move(items);
    // Items gone from the stack take their looks with them (their addresses may be reused).
    std::erase_if(itemAppearances_, [&](const auto& entry) {
        return std::find(items_.begin(), items_.end(), entry.first) == items_.end();
    });
    NavigationItem* top = topItem();
    if (top != oldTop && top) {
        // A page shown again gets the look it had; a new one the root page's, so what one
        // pushed page set does not pass to the next.
        auto it = itemAppearances_.find(top);
        if (it == itemAppearances_.end()) it = itemAppearances_.find(items_.front());
        if (it != itemAppearances_.end()) {
            const Look look = it->second;
            applyAppearance(look.appearance);
            // Background and tint come after applyAppearance, which sets a background of its own
            // and leaves the tint alone when the appearance has none. Setting the tint here also
            // clears one left by the previous page.
            setBackgroundColor(look.background);
            setTintColor(look.tint);
        }
        recordLook();
    }
    setNeedsLayout();
}

// Without a window, while hidden, or with no duration, the items are switched at once with no
// overlay.
void NavigationBar::crossFadeToItems(std::vector<NavigationItem*> items, double duration) {
    if (!window() || isHidden() || duration <= 0) {
        setItems(std::move(items));
        return;
    }
    beginCrossFade(std::move(items));
    // The views leave the members, so setCrossFadeProgress and finishCrossFade do not act on a
    // fade that runs by time. The completion block holds the overlay until it is removed.
    auto outgoing = std::move(fadeOut_);
    auto incoming = std::move(fadeIn_);
    fadeOut_.reset();
    fadeIn_.clear();
    View::animate(
        duration,
        [&] {
            outgoing->setAlpha(0);
            for (auto& v : incoming) v->setAlpha(1);
        },
        [outgoing](bool) { outgoing->removeFromSuperview(); });
}

void NavigationBar::beginInteractiveCrossFade(std::vector<NavigationItem*> items) {
    // Ends a fade still in progress. It has to run first because it clears itemsBeforeFade_, which
    // the next line fills for a possible cancel, even when the switch below happens without an
    // overlay.
    finishCrossFade(true);
    itemsBeforeFade_ = items_;
    if (!window() || isHidden()) {
        setItems(std::move(items));
        return;
    }
    beginCrossFade(std::move(items));
}

// Progress 0.25 gives the old views alpha 0.75 and the new ones 0.25. Without an overlay the call
// does nothing.
void NavigationBar::setCrossFadeProgress(double progress) {
    if (!fadeOut_) return;
    progress = std::clamp(progress, 0.0, 1.0);
    fadeOut_->setAlpha(1 - progress);
    for (auto& v : fadeIn_) v->setAlpha(progress);
}

// Completing keeps the new items; cancelling puts back the saved ones and lays out at once. Both
// paths empty the fade members, so a repeated call finds nothing to do.
void NavigationBar::finishCrossFade(bool completed) {
    auto before = std::move(itemsBeforeFade_);
    itemsBeforeFade_.clear();
    if (fadeOut_) fadeOut_->removeFromSuperview();
    fadeOut_.reset();
    for (auto& v : fadeIn_) v->setAlpha(1);
    fadeIn_.clear();
    if (!completed && !before.empty()) {
        // The buttons that went into the overlay are built again for the old items.
        setItems(std::move(before));
        layoutIfNeeded();
    }
}

void NavigationBar::beginCrossFade(std::vector<NavigationItem*> items) {
    // What shows now (as last laid out) moves to an overlay that fades out: copies of the
    // titles, and the buttons themselves (they are rebuilt for the new items).
    auto outgoing = View::create(bounds());
    outgoing->setUserInteractionEnabled(false);
    auto copy = [&](const Label& label, Rect frame, double alpha) {
        if (label.isHidden() || label.text().empty() || alpha <= 0) return;
        auto l = std::make_shared<Label>(frame);
        l->setText(label.text());
        l->setFont(label.font());
        l->setTextColor(label.textColor());
        l->setTextAlignment(label.textAlignment());
        l->setAlpha(alpha);
        outgoing->addSubview(l);
    };
    copy(*titleLabel_, titleLabel_->frame(), titleLabel_->alpha());
    if (!largeTitleClip_->isHidden() && largeTitleClip_->bounds().height() > 0)
        copy(*largeTitleLabel_,
             largeTitleLabel_->convertRectToView(largeTitleLabel_->bounds(), this),
             largeTitleLabel_->alpha());
    auto take = [&](const std::shared_ptr<View>& v) {
        // A custom view may have been given another parent since the last layout; such a view is
        // left where it is.
        if (!v || v->superview() != this) return;
        Rect f = v->frame();
        outgoing->addSubview(v);
        v->setFrame(f);
    };
    take(backButton_);
    for (auto& v : leftViews_) take(v);
    for (auto& v : rightViews_) take(v);
    leftViews_.clear();
    rightViews_.clear();
    backButton_.reset();
    // rebuildButtons makes a list of at least three entries, so an empty one can never match. That
    // forces new buttons even when the new items would give the same list as before.
    builtFrom_.clear();
    addSubview(outgoing);

    setItems(std::move(items));
    // The new buttons and title view come into being during layout, so it has to run before they
    // are collected below.
    layoutIfNeeded();
    std::vector<std::shared_ptr<View>> incoming{titleHolder_, largeTitleClip_};
    if (backButton_) incoming.push_back(backButton_);
    for (auto& v : leftViews_) incoming.push_back(v);
    for (auto& v : rightViews_) incoming.push_back(v);
    if (titleView_) incoming.push_back(titleView_);
    for (auto& v : incoming) v->setAlpha(0);
    fadeOut_ = std::move(outgoing);
    fadeIn_ = std::move(incoming);
}

std::shared_ptr<View> NavigationBar::makeButton(const BarButtonItem::Ptr& item) {
    // A custom view is used as it is: none of the item's title, tint, enabled state or action is
    // applied to it here.
    if (item->customView()) return item->customView();
    auto button = Button::create();
    if (item->image())
        button->setImage(item->image());
    else
        button->setTitle(item->title());
    if (item->style() == BarButtonItemStyle::Done)
        button->titleLabel()->setFont(Font::boldSystemFontOfSize(17));
    if (item->tintColor()) button->setTintColor(item->tintColor());
    // Colours are taken for each state, but a font only from the normal state, where it replaces
    // the bold one of a Done item.
    for (auto& [state, attributes] : item->titleTextAttributes()) {
        TextAttributes a = item->titleTextAttributesForState(state);
        if (a.foregroundColor) button->setTitleColor(a.foregroundColor, state);
        if (state == ControlStateNormal && a.font) button->titleLabel()->setFont(*a.font);
    }
    button->setEnabled(item->isEnabled());
    button->setAccessibilityLabel(item->accessibilityLabel());
    // The button does not keep its item alive; a tap after the item is gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(nullptr, ControlEventTouchUpInside, [weak](Control&, unsigned) {
        if (auto i = weak.lock()) i->trigger();
    });
    return button;
}

void NavigationBar::rebuildButtons() {
    NavigationItem* top = topItem();
    NavigationItem* back = backItem();
    // Left items take the place of the back button unless the item says they supplement it.
    bool showsBack = back && top && !top->hidesBackButton() &&
                     (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    // The list identifies what the buttons are built from, by address, so a layout with the same
    // items keeps the existing buttons. The null between left and right matters: item A on the
    // left gives A, null, while A on the right gives null, A.
    std::vector<const void*> from{top, showsBack ? back : nullptr,
                                  showsBack ? back->backBarButtonItem().get() : nullptr};
    if (top) {
        for (auto& i : top->leftBarButtonItems()) from.push_back(i.get());
        from.push_back(nullptr);
        for (auto& i : top->rightBarButtonItems()) from.push_back(i.get());
    }
    if (from == builtFrom_) return;
    builtFrom_ = from;
    for (auto& v : leftViews_) v->removeFromSuperview();
    for (auto& v : rightViews_) v->removeFromSuperview();
    if (backButton_) backButton_->removeFromSuperview();
    leftViews_.clear();
    rightViews_.clear();
    backButton_.reset();
    if (showsBack) {
        backButton_ = Button::create();
        // The title comes from the back item's bar button if that has one, else its back button
        // title, else its page title; an empty result becomes "Back".
        std::string title = back->backButtonTitle().value_or(back->title());
        if (auto& item = back->backBarButtonItem(); item && item->title()) title = *item->title();
        backButton_->setTitle("‹ " + (title.empty() ? std::string("Back") : title));
        backButton_->addTarget(nullptr, ControlEventTouchUpInside, [this](Control&, unsigned) {
            // The action is looked up at the tap, so it can be set or replaced after the button is
            // built.
            if (backAction_) backAction_();
        });
        addSubview(backButton_);
    }
    if (!top) return;
    for (auto& item : top->leftBarButtonItems()) {
        leftViews_.push_back(makeButton(item));
        addSubview(leftViews_.back());
    }
    for (auto& item : top->rightBarButtonItems()) {
        rightViews_.push_back(makeButton(item));
        addSubview(rightViews_.back());
    }
}

void NavigationBar::layoutSubviews() {
    View::layoutSubviews();
    rebuildButtons();
    NavigationItem* top = topItem();
    auto wanted = top ? top->titleView() : nullptr;
    if (titleView_ != wanted) {
        if (titleView_) titleView_->removeFromSuperview();
        titleView_ = wanted;
        if (titleView_) addSubview(titleView_);
    }
    std::shared_ptr<View> search;
    if (top && top->searchController()) search = top->searchController()->searchBar();
    if (searchBar_ != search) {
        // The search bar belongs to its controller and may have moved to another parent, so it is
        // removed only while it is still in this bar.
        if (searchBar_ && searchBar_->superview() == this) searchBar_->removeFromSuperview();
        searchBar_ = search;
        if (searchBar_) {
            searchBar_->setClipsToBounds(true);
            addSubview(searchBar_);
        }
    }
    double searchHeight = searchBarVisibleHeight();
    bool searchShown = searchHeight > 0;
    Rect b = bounds();
    bool large = showsLargeTitle();
    double largeHeight = largeTitleVisibleHeight();
    // Rows are measured up from the bottom edge: search bar, large title, then the standard row.
    // Extra height in the bar therefore ends up above the standard row.
    double barBottom = b.maxY() - searchHeight - largeHeight;
    Rect bar(b.minX(), barBottom - kHeight, b.width(), kHeight);
    std::string title = top ? top->title() : "";
    // The large title fades out as it collapses, the small one in; expanded, the small
    // one stays empty.
    double largeShown = large ? largeHeight / kLargeTitleHeight : 0;
    // Half collapsed, largeShown is 0.5 and both titles show at alpha 0.5.
    titleLabel_->setText(large && largeShown >= 1 ? "" : title);
    titleLabel_->setAlpha(1 - largeShown);
    titleLabel_->setHidden(titleView_ != nullptr);
    titleHolder_->setFrame(b);
    largeTitleLabel_->setHidden(!large || largeHeight <= 0);
    largeTitleLabel_->setText(large ? title : "");
    largeTitleLabel_->setAlpha(largeShown);
    // The text slides up under the bar's row as its own row shrinks.
    largeTitleClip_->setFrame({b.minX() + 16, barBottom, b.width() - 32, largeHeight});
    // The label keeps its full height and its bottom edge stays on the clip's. At half height its
    // y is -kLargeTitleHeight / 2, and the upper half is cut off.
    largeTitleLabel_->setFrame(
        {0, largeHeight - kLargeTitleHeight, b.width() - 32, kLargeTitleHeight});
    if (searchBar_) {
        searchBar_->setHidden(!searchShown);
        // It shrinks from the top and fades as it goes.
        searchBar_->setAlpha(searchHeight / kSearchBarHeight);
        searchBar_->setFrame({b.minX(), b.maxY() - searchHeight, b.width(), searchHeight});
    }

    // Buttons first, then the title in what is left between them: centred on the bar when
    // it fits there, else in the free space, truncated when even that is too small.
    auto fit = [&](View& v, double maxWidth) {
        // Buttons are at least 30 points wide and high. The inner max keeps the clamp's limits in
        // order when a third of a narrow bar is less than 30.
        Size s = v.sizeThatFits({maxWidth, kHeight});
        return Size{std::clamp(s.width, 30.0, std::max(30.0, maxWidth)),
                    std::min(std::max(s.height, 30.0), kHeight)};
    };
    const double gap = 8;
    double x = bar.minX() + gap;
    if (backButton_) {
        Size s = fit(*backButton_, b.width() / 3);
        backButton_->setFrame({x, bar.midY() - s.height / 2, s.width, s.height});
        x += s.width + gap;
    }
    for (auto& v : leftViews_) {
        Size s = fit(*v, b.width() / 3);
        v->setFrame({x, bar.midY() - s.height / 2, s.width, s.height});
        x += s.width + gap;
    }
    const double leftEnd = x;
    x = bar.maxX() - gap;
    // Placed from the right edge inwards, so the first right item is the outermost.
    for (auto& v : rightViews_) {
        Size s = fit(*v, b.width() / 3);
        x -= s.width;
        v->setFrame({x, bar.midY() - s.height / 2, s.width, s.height});
        x -= gap;
    }
    const double rightStart = x;
    // In a bar 320 wide with one right button of 60, leftEnd is 8, rightStart 244 and space 228,
    // the stretch from 12 to 240. A title of 100 is centred at 110; one of 200 would start at 60
    // but is moved to 40 so that it ends at 240.
    const double space = std::max(0.0, rightStart - leftEnd - gap);
    auto centreIn = [&](double width) {
        double left = bar.midX() - width / 2;
        return std::clamp(left, leftEnd + gap / 2,
                          std::max(leftEnd + gap / 2, rightStart - gap / 2 - width));
    };
    // The huge width asks for the title's natural size, which is then cut to the free space.
    double titleWidth = std::min(space, titleLabel_->sizeThatFits({1e6, kHeight}).width);
    titleLabel_->setFrame({centreIn(titleWidth), bar.minY(), titleWidth, kHeight});
    if (titleView_) {
        // A title view is not measured; the size of its present frame is used, with the width
        // limited to the free space.
        Size s = titleView_->frame().size;
        double w = std::min(space, s.width);
        titleView_->setFrame({centreIn(w), bar.midY() - s.height / 2, w, s.height});
    }
}

}  // namespace ui
