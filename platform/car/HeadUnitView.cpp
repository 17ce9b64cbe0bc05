/*
 * Draws the head unit's screen from the simulator's current templates and turns a touched point
 * back into the element drawn there. A state change only marks the view dirty; the next layout
 * pass discards all subviews and builds them anew, filling two tables on the way. Targets hold
 * tappable rectangles in view coordinates, in drawing order, while row rectangles hold unscrolled
 * content coordinates for bringing the knob's focus into sight. Both tables describe the last
 * rebuild, so lookups between a change and the next layout still see the former screen. Touches go
 * to the simulator, which owns the focus this code reads while drawing.
 */
#include "car/HeadUnitView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "car/HeadUnitSimulator.h"
#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "car/NowPlayingTemplate.h"
#include "car/TabBarTemplate.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/ProgressView.h"
#include "ui/Touch.h"

namespace car {

namespace {

// Sizes in points. On a 480 point high view with a tab bar, rows get the band from 48 to 420,
// which is 372 points.
constexpr double kBarHeight = 48;
constexpr double kTabHeight = 60;
constexpr double kHeaderHeight = 32;
constexpr double kRowHeight = 64;
// Holds what drawList stacks in an image row: the artwork starts 36 points down, is 80 high and
// leaves 8 below, so 36 + 80 + 8 = 124. Changing one of these means changing the others.
constexpr double kImageRowHeight = 124;
constexpr double kArtwork = 80;
constexpr double kMargin = 16;

const ui::Color kAccent = ui::Color::rgb255(230, 0, 80);
// A light and a dark variant in one color, unlike the accent, which is the same in both
// appearances.
const ui::Color kFocus =
    ui::Color::withDark(ui::Color::rgb255(210, 225, 255), ui::Color::rgb255(40, 60, 100));
const ui::Color kPlaceholder = ui::Color::withDark(ui::Color::white(0.85), ui::Color::white(0.25));

// One line of text that cuts off its tail when too long for the frame. It takes no user
// interaction, because touches are resolved by HeadUnitView from its targets and not by the
// subviews.
std::shared_ptr<ui::Label> label(const std::string& text, const ui::Rect& frame, double size,
                                 bool bold = false, bool secondary = false) {
    auto l = std::make_shared<ui::Label>(frame);
    l->setText(text);
    l->setFont(bold ? ui::Font::boldSystemFontOfSize(size) : ui::Font::systemFontOfSize(size));
    l->setTextColor(secondary ? ui::Color::secondaryLabel() : ui::Color::label());
    l->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    l->setNumberOfLines(1);
    l->setUserInteractionEnabled(false);
    return l;
}

// Yields a view with the given frame even for a null image, then as a plain rounded placeholder,
// so callers can set accessibility values on the result without a check.
ui::View::Ptr artwork(const std::shared_ptr<ui::Image>& image, const ui::Rect& frame) {
    if (image) {
        auto v = std::make_shared<ui::ImageView>(image);
        v->setFrame(frame);
        // Aspect fill covers the whole frame and lets a non-square image reach past it, so the
        // clipping in the next step is needed to keep it inside its square.
        v->setContentMode(ui::ContentMode::ScaleAspectFill);
        v->setClipsToBounds(true);
        v->layer()->setCornerRadius(6);
        v->setUserInteractionEnabled(false);
        return v;
    }
    auto v = ui::View::create(frame);
    v->setBackgroundColor(kPlaceholder);
    v->layer()->setCornerRadius(6);
    v->setUserInteractionEnabled(false);
    return v;
}

}  // namespace

// The simulator is not copyable and is held by reference, so it must outlive any layout or touch
// of this view.
HeadUnitView::HeadUnitView(HeadUnitSimulator& simulator, const ui::Rect& frame)
    : ui::View(frame), simulator_(simulator) {
    setBackgroundColor(ui::Color::systemBackground());
    setAccessibilityIdentifier("car.headUnit");
}

// Cheap to call repeatedly: several changes before the next layout pass lead to a single rebuild.
void HeadUnitView::setNeedsRebuild() {
    dirty_ = true;
    setNeedsLayout();
}

void HeadUnitView::layoutSubviews() {
    ui::View::layoutSubviews();
    // Layout passes with no change behind them, where the flag is clear, keep the existing
    // subviews.
    if (dirty_) rebuild();
}

// Rectangles include their left and top edges but not the right and bottom ones, so neighbours
// never both match: with tabs 200 points wide, x = 200 belongs to the second. Gives nullopt where
// nothing tappable was drawn.
std::optional<HeadUnitView::Target> HeadUnitView::targetAt(ui::Point p) const {
    // Later targets lie above earlier ones (the bars over the scrolled rows).
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it)
        if (p.x >= it->rect.origin.x && p.y >= it->rect.origin.y &&
            p.x < it->rect.origin.x + it->rect.size.width &&
            p.y < it->rect.origin.y + it->rect.size.height)
            return *it;
    return std::nullopt;
}

void HeadUnitView::touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    if (touches.empty()) return;
    // Only the first touch counts. Its location is taken in this view's coordinates, the ones the
    // targets are stored in.
    simulator_.tapAt(touches.front()->locationInView(this));
}

void HeadUnitView::scrollWheel(double, double dy) {
    // A larger offset moves the rows up; it never falls below zero, which is the top of the list.
    scroll_ = std::max(0.0, scroll_ + dy);
    setNeedsRebuild();
}

// Scrolls just far enough to show the focused row whole, using the row rectangles of the last
// rebuild. A focus index without a rectangle, as on now playing, changes nothing. Example: the
// seventh plain row of a list without headers spans 384 to 448; with 372 visible points and no
// scrolling, the offset becomes 448 - 372 = 76.
void HeadUnitView::revealFocus() {
    const std::size_t i = simulator_.focus_.row;
    if (i >= rowRects_.size()) return;
    const auto& r = rowRects_[i];
    const double height = contentBottom_ - contentTop_;
    if (r.origin.y - scroll_ < 0) scroll_ = r.origin.y;
    if (r.origin.y + r.size.height - scroll_ > height)
        scroll_ = r.origin.y + r.size.height - height;
    scroll_ = std::max(0.0, scroll_);
    setNeedsRebuild();
}

void HeadUnitView::rebuild() {
    // Cleared before any subview changes, so a layout pass caused by those changes does not start
    // another rebuild.
    dirty_ = false;
    // Iterates over a copy, since removing a subview changes the list being walked.
    for (auto sub : std::vector<ui::View::Ptr>(subviews())) sub->removeFromSuperview();
    targets_.clear();
    rowRects_.clear();
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    auto controller = simulator_.interfaceController();
    // Without a template the screen is a single message. Both tables are already empty here, so
    // touches find no target and the focus has no row to reveal.
    if (!controller || !controller->topTemplate()) {
        addSubview(label(controller ? "Connecting…" : "No phone connected",
                         {0, height / 2 - 20, width, 40}, 22, false, true));
        subviews().back()->setAccessibilityIdentifier("car.disconnected");
        return;
    }
    auto top = controller->topTemplate();
    auto tabBar = std::dynamic_pointer_cast<TabBarTemplate>(top);
    auto visible = simulator_.visibleList();
    contentTop_ = kBarHeight;
    contentBottom_ = tabBar ? height - kTabHeight : height;

    // Content goes in before the bars: a partly scrolled row reaches under them, and both the
    // subview order and the target order must put the bars on top.
    if (auto list = std::dynamic_pointer_cast<ListTemplate>(visible)) {
        drawList(*list, contentTop_, contentBottom_);
    } else if (std::dynamic_pointer_cast<NowPlayingTemplate>(top)) {
        drawNowPlaying(contentTop_);
    }

    // The bar over the content: Back while something is pushed, and the title.
    auto bar = ui::View::create({0, 0, width, kBarHeight});
    bar->setBackgroundColor(ui::Color::barBackground());
    bar->setUserInteractionEnabled(false);
    addSubview(bar);
    std::string title;
    if (auto list = std::dynamic_pointer_cast<ListTemplate>(visible)) title = list->title();
    if (std::dynamic_pointer_cast<NowPlayingTemplate>(top)) title = "Now Playing";
    auto titleLabel = label(title, {120, 0, width - 240, kBarHeight}, 20, true);
    titleLabel->setTextAlignment(ui::TextAlignment::Center);
    titleLabel->setAccessibilityIdentifier("car.title");
    addSubview(titleLabel);
    // With one template on the stack there is nothing to go back to, so neither the label nor its
    // target exists.
    if (controller->templates().size() > 1) {
        auto back = label("‹ Back", {kMargin, 0, 100, kBarHeight}, 19, false);
        back->setTextColor(kAccent);
        back->setAccessibilityLabel("Back");
        addSubview(back);
        targets_.push_back({back->frame(), Kind::Back});
    }

    if (tabBar) {
        auto strip = ui::View::create({0, height - kTabHeight, width, kTabHeight});
        strip->setBackgroundColor(ui::Color::barBackground());
        strip->setUserInteractionEnabled(false);
        addSubview(strip);
        const auto& tabs = tabBar->templates();
        // Tabs share the width evenly: four tabs on 800 points get 200 each, and the third starts
        // at 400. The check avoids dividing by zero when there are none.
        const double w = tabs.empty() ? width : width / double(tabs.size());
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            ui::Rect r{w * double(i), height - kTabHeight, w, kTabHeight};
            const bool selected = i == tabBar->selectedIndex();
            if (tabs[i]->tabImage())
                addSubview(artwork(tabs[i]->tabImage(),
                                   {r.origin.x + w / 2 - 14, r.origin.y + 4, 28, 28}));
            auto t = label(tabs[i]->tabTitle(), {r.origin.x, r.origin.y + 32, w, 24}, 15, selected,
                           !selected);
            t->setTextAlignment(ui::TextAlignment::Center);
            if (selected) t->setTextColor(kAccent);
            t->setAccessibilityLabel(tabs[i]->tabTitle());
            t->setAccessibilityIdentifier("car.tab." + std::to_string(i));
            addSubview(t);
            targets_.push_back({r, Kind::Tab, i});
        }
    }
}

// Walks all sections with a running content offset that grows for rows out of sight too, so later
// rows keep their place; subviews and targets are made only for what is visible. Returns the full
// content height: a header and two plain rows give 32 + 2 * 64 = 160.
double HeadUnitView::drawList(const ListTemplate& list, double top, double bottom) {
    const double width = bounds().size.width;
    double y = 0;  // content coordinates
    std::size_t focusIndex = 0;
    const auto& focus = simulator_.focus_;
    auto place = [&](double contentY) { return top + contentY - scroll_; };
    // True when any part overlaps the content band. With the band starting at 48 and a scroll
    // offset of 100, a plain row at 32 lands at -20 and ends at 44, so it is skipped; one at 96
    // lands at 44 and is drawn, its first 4 points under the bar.
    auto visible = [&](double contentY, double h) {
        return place(contentY) + h > top && place(contentY) < bottom;
    };
    for (std::size_t s = 0; s < list.sections().size(); ++s) {
        const auto& section = list.sections()[s];
        if (section.header()) {
            if (visible(y, kHeaderHeight))
                addSubview(label(*section.header(),
                                 {kMargin, place(y) + 6, width - 2 * kMargin, 24}, 15, true, true));
            y += kHeaderHeight;
        }
        // The focus index runs on across sections while r restarts in each one. With three items
        // in the first section, focus row 4 is the second item of the second section.
        for (std::size_t r = 0; r < section.items().size(); ++r, ++focusIndex) {
            const auto& item = section.items()[r];
            const bool focused = focusIndex == focus.row;
            if (auto row = std::dynamic_pointer_cast<ListImageRowItem>(item)) {
                // Recorded before the visibility test, because revealFocus must be able to scroll
                // to a row that is not drawn.
                rowRects_.push_back({0, y, width, kImageRowHeight});
                if (visible(y, kImageRowHeight)) {
                    const double py = place(y);
                    // The title strip is highlighted only while the focus is on the row itself;
                    // once an artwork has the focus, the ring below marks it instead.
                    if (focused && !focus.artwork) {
                        auto hl = ui::View::create({0, py, width, 34});
                        hl->setBackgroundColor(kFocus);
                        hl->setUserInteractionEnabled(false);
                        addSubview(hl);
                    }
                    auto t = label(row->text() + "  ›", {kMargin, py + 4, width - 2 * kMargin, 26},
                                   17, true);
                    t->setAccessibilityLabel(row->text());
                    addSubview(t);
                    targets_.push_back({{0, py, width, 34}, Kind::Row, s, r});
                    const auto& images = row->gridImages();
                    for (std::size_t i = 0; i < images.size(); ++i) {
                        ui::Rect a{kMargin + double(i) * (kArtwork + 12), py + 36, kArtwork,
                                   kArtwork};
                        // Artworks that would not fit whole are left out, with no target either.
                        // They start 92 points apart from 16, so 800 points hold eight: the eighth
                        // ends at 740, a ninth would end at 832.
                        if (a.origin.x + kArtwork > width) break;
                        // An empty optional equals no index, so no ring appears while the title
                        // has the focus. The ring is a filled square added before the artwork,
                        // which covers all but a 4 point border.
                        if (focused && focus.artwork == i) {
                            auto ring = ui::View::create(
                                {a.origin.x - 4, a.origin.y - 4, kArtwork + 8, kArtwork + 8});
                            ring->setBackgroundColor(kAccent);
                            ring->layer()->setCornerRadius(8);
                            ring->setUserInteractionEnabled(false);
                            addSubview(ring);
                        }
                        auto v = artwork(images[i], a);
                        v->setAccessibilityLabel(row->text() + " " + std::to_string(i + 1));
                        v->setAccessibilityIdentifier("car.artwork." + std::to_string(s) + "." +
                                                      std::to_string(r) + "." + std::to_string(i));
                        addSubview(v);
                        targets_.push_back({a, Kind::Artwork, s, r, i});
                    }
                }
                y += kImageRowHeight;
            } else if (auto li = std::dynamic_pointer_cast<ListItem>(item)) {
                rowRects_.push_back({0, y, width, kRowHeight});
                if (visible(y, kRowHeight)) {
                    const double py = place(y);
                    auto cell = ui::View::create({0, py, width, kRowHeight});
                    cell->setUserInteractionEnabled(false);
                    if (focused) cell->setBackgroundColor(kFocus);
                    addSubview(cell);
                    double x = kMargin;
                    if (li->image()) {
                        addSubview(artwork(li->image(), {x, py + 8, 48, 48}));
                        x += 60;
                    }
                    // Text and progress stop here to leave room for the playing mark and the
                    // disclosure sign. At 800 points that is 724, with the mark at 728 to 756 and
                    // the sign at 764 to 784.
                    const double right = width - kMargin - 60;
                    // A missing and an empty detail count the same: the text then sits in the
                    // middle of the row, 20 points down instead of 8.
                    const bool detail = li->detailText() && !li->detailText()->empty();
                    auto t = label(li->text(), {x, py + (detail ? 8 : 20), right - x, 24}, 18);
                    t->setAccessibilityLabel(li->text());
                    addSubview(t);
                    if (detail) {
                        // One line: a second line of the detail (genres) follows a blank.
                        std::string d = *li->detailText();
                        std::replace(d.begin(), d.end(), '\n', ' ');
                        addSubview(label(d, {x, py + 32, right - x, 20}, 14, false, true));
                    }
                    // Zero progress draws no bar at all, rather than an empty track.
                    if (li->playbackProgress() > 0) {
                        auto p = ui::ProgressView::create();
                        p->setFrame({x, py + kRowHeight - 8, right - x, 3});
                        p->setProgress(float(li->playbackProgress()));
                        p->setProgressTintColor(kAccent);
                        p->setUserInteractionEnabled(false);
                        addSubview(p);
                    }
                    if (li->isPlaying()) {
                        auto mark = label("♫", {width - kMargin - 56, py + 18, 28, 28}, 20, true);
                        mark->setTextColor(kAccent);
                        mark->setAccessibilityLabel("Playing");
                        addSubview(mark);
                    }
                    if (li->accessoryType() == ListItemAccessoryType::DisclosureIndicator)
                        addSubview(
                            label("›", {width - kMargin - 20, py + 16, 20, 30}, 24, false, true));
                    targets_.push_back({{0, py, width, kRowHeight}, Kind::Row, s, r});
                }
                y += kRowHeight;
            }
        }
    }
    return y;
}

// Reads everything from the shared now-playing template and uses fixed positions without
// scrolling. It records no row rectangles, only targets.
void HeadUnitView::drawNowPlaying(double top) {
    const double width = bounds().size.width;
    const auto& np = NowPlayingTemplate::sharedTemplate();
    auto art = artwork(np->artwork(), {40, top + 40, 200, 200});
    art->setAccessibilityLabel("Artwork");
    art->setAccessibilityValue(np->artwork() ? np->title() : "None");
    art->setAccessibilityIdentifier("car.nowPlaying.artwork");
    addSubview(art);
    // The note goes over the placeholder that artwork() returned for the missing image.
    if (!np->artwork()) {
        auto note = label("♫", {40, top + 40, 200, 200}, 96, true, true);
        note->setTextAlignment(ui::TextAlignment::Center);
        addSubview(note);
    }
    auto title = label(np->title().empty() ? "Not Playing" : np->title(),
                       {280, top + 70, width - 320, 34}, 26, true);
    title->setAccessibilityIdentifier("car.nowPlaying.title");
    addSubview(title);
    auto sub = label(np->subtitle(), {280, top + 110, width - 320, 26}, 18, false, true);
    sub->setAccessibilityIdentifier("car.nowPlaying.subtitle");
    addSubview(sub);
    auto state = label(np->isPlaying() ? "▶ Playing" : "❚❚ Paused", {280, top + 150, 200, 26}, 18);
    state->setTextColor(kAccent);
    addSubview(state);
    // Play/pause first, then the application's buttons, in the knob's order.
    {
        ui::Rect r{280, top + 200, 84, 44};
        auto b = ui::View::create(r);
        b->setBackgroundColor(simulator_.focus_.row == 0 ? kFocus : kPlaceholder);
        b->layer()->setCornerRadius(22);
        b->setUserInteractionEnabled(false);
        addSubview(b);
        auto t = label(np->isPlaying() ? "❚❚" : "▶", r, 22, true);
        t->setTextAlignment(ui::TextAlignment::Center);
        t->setAccessibilityLabel(np->isPlaying() ? "Pause" : "Play");
        t->setAccessibilityIdentifier("car.nowPlaying.playPause");
        addSubview(t);
        targets_.push_back({r, Kind::PlayPause});
    }
    const auto& buttons = np->nowPlayingButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Slot 0 of the 96 point grid is play/pause, so button i takes slot i + 1: the first
        // starts at 376, the second at 472. The focus comparison uses the same shift, while the
        // target keeps the plain index i into the template's buttons.
        ui::Rect r{280 + double(i + 1) * 96, top + 200, 84, 44};
        auto b = ui::View::create(r);
        b->setBackgroundColor(simulator_.focus_.row == i + 1 ? kFocus : kPlaceholder);
        b->layer()->setCornerRadius(10);
        b->setUserInteractionEnabled(false);
        addSubview(b);
        // Rate buttons are told apart by class name and show the current rate, where %g drops
        // trailing zeros: 1.0 gives "1×" and 1.5 gives "1.5×". Other buttons show a bullet.
        const bool rate = std::string(buttons[i]->className()) == "NowPlayingPlaybackRateButton";
        char text[16];
        std::snprintf(text, sizeof text, "%g×", np->playbackRate());
        auto t = label(rate ? text : "•", r, 20, true);
        t->setTextAlignment(ui::TextAlignment::Center);
        t->setAccessibilityLabel(rate ? "Playback Rate" : "Button");
        addSubview(t);
        targets_.push_back({r, Kind::Button, i});
    }
}

}  // namespace car
