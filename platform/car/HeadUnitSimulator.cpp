/*
 * Stands in for a car's head unit: it connects the app's scene, acts on its template stack and
 * reports the result as JSON or PNG. Touches, knob keys and script steps all end in the same tap
 * methods, which find the target in the current templates and call the app's handlers. The knob's
 * focus is a flat row number plus an optional artwork index, and it starts over when a tab is
 * tapped or the stack is popped. The window and view are made on first use, so scripts can run
 * without drawing.
 */
#include "car/HeadUnitSimulator.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "car/HeadUnitView.h"
#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "car/NowPlayingTemplate.h"
#include "car/TabBarTemplate.h"
#include "foundation/Clock.h"
#include "foundation/JSON.h"
#include "foundation/RunLoop.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/RemoteCommandCenter.h"
#include "ui/Image.h"
#include "ui/Renderer.h"
#include "ui/Touch.h"
#include "ui/TraitCollection.h"
#include "ui/Window.h"

namespace car {

using foundation::Error;
using foundation::Status;
using foundation::Value;

namespace {

// Errors made here share one domain and code, so the message is what tells them apart.
Error error(std::string message) { return Error{"car.HeadUnitSimulator", 1, std::move(message)}; }

// Progress as a stable text of two decimals.
Value rounded(double v) { return Value(std::round(v * 100) / 100); }

// Describes one row. Detail, accessory and userInfo are left out when absent, so a reader must
// treat a missing key as "none". An item of another class still gets its class and text.
Value describeItem(const ListTemplateItem& item) {
    Value d = Value::dictionary({{"class", Value(item.className())}, {"text", Value(item.text())}});
    if (auto li = dynamic_cast<const ListItem*>(&item)) {
        if (li->detailText()) d.set("detail", Value(*li->detailText()));
        d.set("image", Value(li->image() != nullptr));
        d.set("progress", rounded(li->playbackProgress()));
        d.set("playing", Value(li->isPlaying()));
        if (li->accessoryType() == ListItemAccessoryType::DisclosureIndicator)
            d.set("accessory", Value("disclosure"));
    } else if (auto row = dynamic_cast<const ListImageRowItem*>(&item)) {
        d.set("images", Value(static_cast<long long>(row->gridImages().size())));
    }
    if (!item.userInfo().isNil()) d.set("userInfo", item.userInfo());
    return d;
}

// Describes a template by its concrete type; an unknown type gives just its class. For a tab bar,
// each tab is listed by title and image, and the selected one is also described in full by a
// recursive call.
Value describeTemplate(const Template& t) {
    Value d = Value::dictionary({{"class", Value(t.className())}});
    if (auto list = dynamic_cast<const ListTemplate*>(&t)) {
        d.set("title", Value(list->title()));
        Value sections = Value::array();
        for (const auto& s : list->sections()) {
            Value sd = Value::dictionary();
            if (s.header()) sd.set("header", Value(*s.header()));
            Value items = Value::array();
            for (const auto& item : s.items()) items.append(describeItem(*item));
            sd.set("items", std::move(items));
            sections.append(std::move(sd));
        }
        d.set("sections", std::move(sections));
    } else if (auto tabs = dynamic_cast<const TabBarTemplate*>(&t)) {
        d.set("selected", Value(static_cast<long long>(tabs->selectedIndex())));
        Value all = Value::array();
        for (const auto& tab : tabs->templates())
            all.append(Value::dictionary({{"tabTitle", Value(tab->tabTitle())},
                                          {"tabImage", Value(tab->tabImage() != nullptr)}}));
        d.set("tabs", std::move(all));
        if (auto selected = tabs->selectedTemplate())
            d.set("selectedTemplate", describeTemplate(*selected));
    } else if (auto np = dynamic_cast<const NowPlayingTemplate*>(&t)) {
        d.set("title", Value(np->title()));
        d.set("subtitle", Value(np->subtitle()));
        Value buttons = Value::array();
        for (const auto& b : np->nowPlayingButtons()) buttons.append(Value(b->className()));
        d.set("buttons", std::move(buttons));
    }
    return d;
}

// Splits on runs of whitespace, so indentation and double spaces make no empty words. A blank line
// gives an empty vector.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Accepts plain decimal digits, with no sign or spaces. Nine digits at most keep the value below
// 1,000,000,000, so stoul cannot overflow; "1234567890" is refused.
std::optional<std::size_t> number(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoul(text);
}

}  // namespace

HeadUnitSimulator::HeadUnitSimulator(std::shared_ptr<TemplateApplicationSceneDelegate> delegate)
    : scene_(std::move(delegate)) {
    // Waits by running the main loop with a condition that stays false until the time is up. A
    // plain sleep would hold back the timers and tasks the app needs.
    waiter_ = [](double seconds) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntil([] { return false; }, seconds);
    };
    // Callbacks hold this weak token beside the raw this pointer. Once alive_ is reset they see it
    // expired and return without touching the object.
    std::weak_ptr<bool> alive = alive_;
    listener_ = addChangeListener([this, alive] {
        // The token is tested first, because reading view_ is valid just while the simulator
        // lives. view_ stays null until window() is called.
        if (alive.expired() || !view_) return;
        view_->setNeedsRebuild();
    });
    // Now-playing data lives outside the templates, so its changes need their own trigger to
    // redraw the view.
    nowPlayingObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        media::NowPlayingInfoCenter::DidChangeNotification, nullptr,
        foundation::NotificationCenter::Delivery::MainQueue,
        [this, alive](const foundation::Notification&) {
            if (!alive.expired() && view_) view_->setNeedsRebuild();
        });
}

HeadUnitSimulator::~HeadUnitSimulator() {
    removeChangeListener(listener_);
    foundation::NotificationCenter::defaultCenter().removeObserver(nowPlayingObserver_);
    // Expires the tokens, including those in completions that the app still holds and may call
    // later.
    alive_.reset();
}

// Focus is cleared first, so a new session does not start on a row remembered from the last one.
void HeadUnitSimulator::connect() {
    focus_ = {};
    scene_.connect();
}

void HeadUnitSimulator::disconnect() { scene_.disconnect(); }

// Gives the template whose content is on screen: the top of the stack, or the selected tab when
// the top is a tab bar. Despite the name it may be no list, so callers cast the result. Null when
// there is no interface controller.
Template::Ptr HeadUnitSimulator::visibleList() const {
    auto controller = interfaceController();
    if (!controller) return nullptr;
    auto top = controller->topTemplate();
    if (auto tabs = std::dynamic_pointer_cast<TabBarTemplate>(top)) return tabs->selectedTemplate();
    return top;
}

// Makes the callback that app handlers call when they are done. It just counts, and the app may
// keep it for later, hence the token.
std::function<void()> HeadUnitSimulator::completion() {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive] {
        if (!alive.expired()) ++completed_;
    };
}

// Tabs can be tapped just while the tab bar is on top; a template pushed above it makes this an
// error.
Status HeadUnitSimulator::tapTab(std::size_t index) {
    auto controller = interfaceController();
    auto tabs =
        controller ? std::dynamic_pointer_cast<TabBarTemplate>(controller->topTemplate()) : nullptr;
    if (!tabs) return error("no tab bar on screen");
    if (!tabs->selectTemplateAtIndex(index)) return error("no tab " + std::to_string(index));
    // Reached after a successful change alone, so a refused index leaves focus and scroll position
    // as they were.
    focus_ = {};
    if (view_) view_->resetScroll();
    return foundation::okStatus();
}

// Delivers a tap to a row. Without an artwork index the row's own handler runs; with one, the
// image row's artwork handler runs. A plain list item has no artwork, so an index there is an
// error. A row without a handler still counts as success: the status says that the target exists,
// not that the app acted.
Status HeadUnitSimulator::select(const ListTemplateItem::Ptr& item,
                                 std::optional<std::size_t> artwork) {
    if (auto li = std::dynamic_pointer_cast<ListItem>(item)) {
        if (artwork) return error("row '" + li->text() + "' has no artwork");
        if (li->handler()) li->handler()(*li, completion());
        return foundation::okStatus();
    }
    auto row = std::dynamic_pointer_cast<ListImageRowItem>(item);
    if (!row) return error("unknown row");
    if (!artwork) {
        if (row->handler()) row->handler()(*row, completion());
        return foundation::okStatus();
    }
    if (*artwork >= row->gridImages().size())
        return error("row '" + row->text() + "' has no artwork " + std::to_string(*artwork));
    if (row->listImageRowHandler()) row->listImageRowHandler()(*row, *artwork, completion());
    return foundation::okStatus();
}

// Looks up a row by section and position in that section. The section is checked first, so the row
// test does not index past the sections. out is set on success alone.
static Status findRow(const Template::Ptr& visible, std::size_t section, std::size_t row,
                      ListTemplateItem::Ptr& out) {
    auto list = std::dynamic_pointer_cast<ListTemplate>(visible);
    if (!list) return error("no list on screen");
    if (section >= list->sections().size() || row >= list->sections()[section].items().size())
        return error("no row " + std::to_string(section) + " " + std::to_string(row));
    out = list->sections()[section].items()[row];
    return foundation::okStatus();
}

// Works for list items and image rows alike. It leaves the focus alone; tapAt() moves it for
// touches.
Status HeadUnitSimulator::tapRow(std::size_t section, std::size_t row) {
    ListTemplateItem::Ptr item;
    if (auto found = findRow(visibleList(), section, row, item); !found) return found;
    return select(item, std::nullopt);
}

// Does the same as tapRow() but insists on an image row, so a script fails clearly when the row is
// of another kind.
Status HeadUnitSimulator::tapHeader(std::size_t section, std::size_t row) {
    ListTemplateItem::Ptr item;
    if (auto found = findRow(visibleList(), section, row, item); !found) return found;
    if (!std::dynamic_pointer_cast<ListImageRowItem>(item))
        return error("row " + std::to_string(section) + " " + std::to_string(row) +
                     " is no image row");
    return select(item, std::nullopt);
}

// The index is checked in select(), which also refuses rows that have no artwork.
Status HeadUnitSimulator::tapArtwork(std::size_t section, std::size_t row, std::size_t index) {
    ListTemplateItem::Ptr item;
    if (auto found = findRow(visibleList(), section, row, item); !found) return found;
    return select(item, index);
}

Status HeadUnitSimulator::back() {
    auto controller = interfaceController();
    // The root template must stay, so at least two are needed to go back.
    if (!controller || controller->templates().size() < 2) return error("nothing to go back from");
    controller->popTemplate(true);
    // Focus returns to the start of the uncovered list; the earlier position is not kept.
    focus_ = {};
    if (view_) view_->resetScroll();
    return foundation::okStatus();
}

// The index counts the app's own buttons. Play/pause is not among them and goes through
// tapPlayPause().
Status HeadUnitSimulator::tapButton(std::size_t index) {
    auto controller = interfaceController();
    auto np = controller ? std::dynamic_pointer_cast<NowPlayingTemplate>(controller->topTemplate())
                         : nullptr;
    if (!np) return error("now playing is not on screen");
    if (index >= np->nowPlayingButtons().size())
        return error("no now-playing button " + std::to_string(index));
    np->nowPlayingButtons()[index]->press();
    return foundation::okStatus();
}

// Takes the route of a media key: the tap goes to the shared command centre and not to the
// template, which just has to be on screen. An answer other than Success becomes an error.
Status HeadUnitSimulator::tapPlayPause() {
    auto controller = interfaceController();
    if (!controller || !std::dynamic_pointer_cast<NowPlayingTemplate>(controller->topTemplate()))
        return error("now playing is not on screen");
    auto& toggle = media::RemoteCommandCenter::sharedCommandCenter().togglePlayPauseCommand();
    media::RemoteCommandEvent event;
    event.command = &toggle;
    event.timestamp = foundation::Clock::current().monotonic();
    if (toggle.perform(event) != media::RemoteCommandHandlerStatus::Success)
        return error("the application did not take play/pause");
    return foundation::okStatus();
}

// Turns a point in the view into one of the tap methods. The result is true just when that tap
// succeeded, so a miss, a missing view and a refused tap all give false. The target's a, b and c
// carry section, row and artwork index; for tabs and buttons a is the index.
bool HeadUnitSimulator::tapAt(const ui::Point& point) {
    if (!view_) return false;
    auto target = view_->targetAt(point);
    if (!target) return false;
    using K = HeadUnitView::Kind;
    switch (target->kind) {
        case K::Tab:
            return bool(tapTab(target->a));
        case K::Back:
            return bool(back());
        case K::Button:
            return bool(tapButton(target->a));
        case K::PlayPause:
            return bool(tapPlayPause());
        case K::Row: {
            // The row takes the knob's focus, as a touch on a real head unit does.
            auto positions = rowPositions();
            // Turns section and row into the flat focus number. This is done before the tap, since
            // the handler may change what is on screen. An artwork touch leaves the focus where it
            // was.
            for (std::size_t i = 0; i < positions.size(); ++i)
                if (positions[i] == std::pair{target->a, target->b}) focus_ = {i, std::nullopt};
            return bool(tapRow(target->a, target->b));
        }
        case K::Artwork:
            return bool(tapArtwork(target->a, target->b, target->c));
    }
    return false;
}

// Lists the visible rows in screen order, so that an index into the result is the knob's focus.
// With sections of 2 and 3 rows, section 1 row 1 is at index 3. Empty when the visible template is
// no list.
std::vector<std::pair<std::size_t, std::size_t>> HeadUnitSimulator::rowPositions() const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    auto list = std::dynamic_pointer_cast<ListTemplate>(visibleList());
    if (!list) return out;
    for (std::size_t s = 0; s < list->sections().size(); ++s)
        for (std::size_t r = 0; r < list->sections()[s].items().size(); ++r) out.emplace_back(s, r);
    return out;
}

// Maps the knob and keyboard to focus moves and taps. Up and down move between rows, left and
// right move within an image row or between tabs, and Return taps what has the focus. On the
// now-playing screen the same focus number walks along the buttons instead.
bool HeadUnitSimulator::handleKey(const ui::KeyPress& press) {
    auto controller = interfaceController();
    if (!controller) return false;
    auto top = controller->topTemplate();
    const bool nowPlaying = std::dynamic_pointer_cast<NowPlayingTemplate>(top) != nullptr;
    const auto positions = rowPositions();
    // One more than the app's buttons, because position 0 is play/pause. With 3 buttons the
    // positions are 0 to 3, and position 2 is button 1.
    const std::size_t count =
        nowPlaying ? NowPlayingTemplate::sharedTemplate()->nowPlayingButtons().size() + 1
                   : positions.size();
    auto imageRow = [&]() -> ListImageRowItem::Ptr {
        // The list may have become shorter since the focus was set, so the index is checked before
        // use.
        if (nowPlaying || focus_.row >= positions.size()) return nullptr;
        ListTemplateItem::Ptr item;
        if (!findRow(visibleList(), positions[focus_.row].first, positions[focus_.row].second,
                     item))
            return nullptr;
        return std::dynamic_pointer_cast<ListImageRowItem>(item);
    };
    auto tabs = std::dynamic_pointer_cast<TabBarTemplate>(top);
    bool used = true;
    switch (press.key) {
        case ui::Key::Up:
            // Moving to another row drops the artwork index, which belonged to the old row.
            if (!nowPlaying && focus_.row > 0) focus_ = {focus_.row - 1, std::nullopt};
            break;
        case ui::Key::Down:
            // Written as an addition so that an empty list, with a count of 0, allows no move and
            // nothing wraps below zero.
            if (!nowPlaying && focus_.row + 1 < count) focus_ = {focus_.row + 1, std::nullopt};
            break;
        case ui::Key::Left:
            if (nowPlaying) {
                if (focus_.row > 0) --focus_.row;
            } else if (auto row = imageRow(); row && focus_.artwork) {
                // From artwork 0 the focus steps back to the row's heading, held as no index.
                // Starting at artwork 1, left gives 0, then the heading, and the next press goes
                // to the previous tab.
                focus_.artwork = *focus_.artwork == 0
                                     ? std::nullopt
                                     : std::optional<std::size_t>(*focus_.artwork - 1);
            } else if (tabs && tabs->selectedIndex() > 0) {
                (void)tapTab(tabs->selectedIndex() - 1);
            }
            break;
        case ui::Key::Right:
            if (nowPlaying) {
                if (focus_.row + 1 < count) ++focus_.row;
            } else if (auto row = imageRow(); row && !row->gridImages().empty()) {
                // The heading is followed by artwork 0. With 3 images the focus goes 0, 1, 2 and
                // then stays: an image row with images keeps the right key to itself, so the next
                // tab is reached from another kind of row.
                std::size_t next = focus_.artwork ? *focus_.artwork + 1 : 0;
                if (next < row->gridImages().size()) focus_.artwork = next;
            } else if (tabs) {
                (void)tapTab(tabs->selectedIndex() + 1);
            }
            break;
        case ui::Key::Return:
            if (nowPlaying) {
                (void)(focus_.row == 0 ? tapPlayPause() : tapButton(focus_.row - 1));
            } else if (focus_.row < positions.size()) {
                // The item is looked up afresh and passed with the focused artwork, if there is
                // one. A refused tap is dropped, as a key press has nobody to report it to.
                ListTemplateItem::Ptr item;
                if (findRow(visibleList(), positions[focus_.row].first,
                            positions[focus_.row].second, item))
                    (void)select(item, focus_.artwork);
            }
            break;
        case ui::Key::Backspace:
        case ui::Key::Escape:
            (void)back();
            break;
        default:
            // The result tells whether the key is one the head unit handles, not whether something
            // changed. Up on the first row still returns true.
            used = false;
    }
    if (view_) {
        view_->setNeedsRebuild();
        view_->revealFocus();
    }
    return used;
}

// Reads the playable-content tree straight from its data source, without a connected scene or
// templates. depth counts the levels below the top one: 0 lists the top items alone, and 2 shows
// three levels.
Value HeadUnitSimulator::walkTree(std::size_t depth) {
    auto source = PlayableContentManager::sharedManager().dataSource();
    if (!source) return Value::dictionary({{"error", Value("no playable-content data source")}});
    // Every list shows its first children only, so that a top list stays readable.
    constexpr std::size_t kChildren = 6;
    // A std::function, because the lambda has to call itself by name.
    std::function<Value(const ContentIndexPath&, std::size_t)> walk =
        [&](const ContentIndexPath& path, std::size_t levels) {
            // Tells the source to load before the count is read. The walk does not wait for
            // completion, so it shows what the source has at that moment. The callback captures
            // nothing and may come late.
            source->beginLoadingChildItemsAtIndexPath(path, [](std::optional<Error>) {});
            const std::size_t n = source->numberOfChildItemsAtIndexPath(path);
            Value children = Value::array();
            // The count still gives the full number: a list of 10 shows six children and a count
            // of 10. Null items are skipped, so there can be fewer entries.
            for (std::size_t i = 0; i < n && i < kChildren; ++i) {
                ContentIndexPath child = path;
                child.push_back(i);
                auto item = source->contentItemAtIndexPath(child);
                if (!item) continue;
                Value d = Value::dictionary();
                if (item->identifier()) d.set("identifier", Value(*item->identifier()));
                d.set("title", Value(item->title()));
                d.set("subtitle", Value(item->subtitle()));
                d.set("container", Value(item->isContainer()));
                d.set("playable", Value(item->isPlayable()));
                d.set("artwork", Value(item->artwork() != nullptr));
                // A container on the last level gets no count or children, which sets it apart
                // from an empty one, whose count is 0.
                if (item->isContainer() && levels > 1) {
                    Value sub = walk(child, levels - 1);
                    d.set("count", sub["count"]);
                    d.set("children", sub["children"]);
                }
                children.append(std::move(d));
            }
            return Value::dictionary(
                {{"count", Value(static_cast<long long>(n))}, {"children", std::move(children)}});
        };
    return walk({}, depth + 1);
}

// Asks the manager's delegate to play the item at this path, independent of what is on screen. An
// error passed to the completion is returned unchanged.
Status HeadUnitSimulator::playContentItem(const ContentIndexPath& path) {
    auto& manager = PlayableContentManager::sharedManager();
    auto delegate = manager.delegate();
    if (!delegate) return error("no playable-content delegate");
    std::optional<Error> failure;
    delegate->playableContentManagerInitiatePlaybackOfContentItemAtIndexPath(
        manager, path, [&failure](std::optional<Error> e) { failure = std::move(e); });
    if (failure) return *failure;
    return foundation::okStatus();
}

// While there is no interface controller the stack is an empty array, so the result keeps the same
// shape.
Value HeadUnitSimulator::snapshot() const {
    Value stack = Value::array();
    if (auto controller = interfaceController())
        for (const auto& t : controller->templates()) stack.append(describeTemplate(*t));
    return Value::dictionary({{"connected", Value(isConnected())}, {"stack", std::move(stack)}});
}

std::string HeadUnitSimulator::snapshotJSON() const {
    return foundation::json::write(snapshot(), foundation::json::Pretty) + "\n";
}

// Runs one step per line and stops at the first failure, with the line number in front of the
// message. Steps before it keep their effects, including files already written. A '#' starts a
// comment anywhere in a line, so names cannot contain one.
Status HeadUnitSimulator::runScript(std::string_view script, const std::string& outputDirectory) {
    std::istringstream in{std::string(script)};
    std::size_t lineNumber = 0;
    auto writeFile = [&](const std::string& name, const std::string& text) -> Status {
        // Names are limited to a plain file in the output directory: no slash and no leading dot.
        // The ending .json is added here, so scripts leave it out.
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
            return error("bad file name '" + name + "'");
        std::ofstream out(outputDirectory + "/" + name + ".json", std::ios::trunc);
        out << text;
        if (!out) return error("cannot write " + outputDirectory + "/" + name + ".json");
        return foundation::okStatus();
    };
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so the number matches the script as
        // an editor shows it.
        ++lineNumber;
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        auto w = words(line);
        if (w.empty()) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Gives the step's numbers if there are exactly n and each one parses. "row 1 2" with n =
        // 2 gives {1, 2}. "row 1" gives nothing, so no branch matches and the line is reported as
        // an unknown step.
        auto args = [&](std::size_t n) -> std::optional<std::vector<std::size_t>> {
            if (w.size() != n + 1) return std::nullopt;
            std::vector<std::size_t> out;
            for (std::size_t i = 1; i < w.size(); ++i) {
                auto v = number(w[i]);
                if (!v) return std::nullopt;
                out.push_back(*v);
            }
            return out;
        };
        const std::string& step = w[0];
        Status done = foundation::okStatus();
        if (step == "connect" && w.size() == 1) {
            connect();
        } else if (step == "disconnect" && w.size() == 1) {
            disconnect();
        } else if (step == "back" && w.size() == 1) {
            done = back();
        } else if (step == "tab" && args(1)) {
            done = tapTab((*args(1))[0]);
        } else if ((step == "row" || step == "header") && args(2)) {
            auto a = *args(2);
            done = step == "row" ? tapRow(a[0], a[1]) : tapHeader(a[0], a[1]);
        } else if (step == "artwork" && args(3)) {
            auto a = *args(3);
            done = tapArtwork(a[0], a[1], a[2]);
        } else if (step == "button" && args(1)) {
            done = tapButton((*args(1))[0]);
        } else if (step == "key" && w.size() == 2) {
            static const std::pair<const char*, ui::Key> keys[] = {
                {"up", ui::Key::Up},        {"down", ui::Key::Down},
                {"left", ui::Key::Left},    {"right", ui::Key::Right},
                {"enter", ui::Key::Return}, {"back", ui::Key::Backspace}};
            bool known = false;
            for (const auto& [name, key] : keys)
                if (w[1] == name) {
                    known = true;
                    // The result is ignored, so a key that has no effect does not stop the script.
                    // An unknown key name does.
                    handleKey(ui::KeyPress{key});
                }
            if (!known) return error(where + "unknown key '" + w[1] + "'");
        } else if (step == "wait" && w.size() == 2) {
            char* end = nullptr;
            const double seconds = std::strtod(w[1].c_str(), &end);
            // Refuses trailing text, as in "1.5s", where end stops at the "s". The negated
            // comparison also catches NaN, which is not >= 0, and the limit of an hour catches
            // infinity.
            if (!end || *end || !(seconds >= 0) || seconds > 3600)
                return error(where + "bad wait '" + w[1] + "'");
            waiter_(seconds);
        } else if (step == "snapshot" && w.size() == 2) {
            // Lets queued work finish, so the file shows the settled state even when no earlier
            // step has drained the loop.
            foundation::RunLoop::main().runUntilIdle();
            done = writeFile(w[1], snapshotJSON());
        } else if (step == "walk" && (w.size() == 2 || w.size() == 3)) {
            std::size_t depth = 2;
            if (w.size() == 3) {
                // The depth is optional and stands at 2 without it. The cap of 6 bounds the
                // output, since each level can multiply the entries by six.
                auto d = number(w[2]);
                if (!d || *d > 6) return error(where + "bad depth '" + w[2] + "'");
                depth = *d;
            }
            done = writeFile(
                w[1], foundation::json::write(walkTree(depth), foundation::json::Pretty) + "\n");
        } else if (step == "play" && w.size() == 2) {
            ContentIndexPath path;
            std::istringstream parts(w[1]);
            // Splits a dotted path: "0.2.1" becomes {0, 2, 1}. An empty part, as in "0..1", is no
            // number and ends the script with an error.
            for (std::string part; std::getline(parts, part, '.');) {
                auto v = number(part);
                if (!v) return error(where + "bad index path '" + w[1] + "'");
                path.push_back(*v);
            }
            done = playContentItem(path);
        } else {
            return error(where + "unknown step '" + line.substr(line.find_first_not_of(" \t")) +
                         "'");
        }
        if (!done) return error(where + done.error().message);
        // Work that the step's handlers queued is done before the next step looks at the
        // templates. Timers due later need a wait step.
        foundation::RunLoop::main().runUntilIdle();
    }
    return foundation::okStatus();
}

// Creates the window and view on the first call and returns the same window afterwards. Until then
// other methods find view_ null and skip their drawing work.
const std::shared_ptr<ui::Window>& HeadUnitSimulator::window() {
    if (!window_) {
        window_ = ui::Window::create({0, 0, double(kWidth), double(kHeight)});
        view_ =
            std::make_shared<HeadUnitView>(*this, ui::Rect{0, 0, double(kWidth), double(kHeight)});
        // Both dimensions follow the window, so the view fills it after a resize.
        view_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                   ui::ViewAutoresizingFlexibleHeight);
        window_->addSubview(view_);
        window_->setKeyHandler([this](const ui::KeyPress& press) { return handleKey(press); });
    }
    return window_;
}

void HeadUnitSimulator::setDarkAppearance(bool dark) {
    // The call to window() has to come first: it makes view_, which is used below without a check.
    window()->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark
                                                 : ui::UserInterfaceStyle::Light);
    view_->setNeedsRebuild();
}

Status HeadUnitSimulator::writePNG(const std::string& path) {
    auto& w = *window();
    // Applies pending layout before drawing, so the picture shows recent changes. The window is
    // created here if nobody has asked for it yet.
    w.layoutIfNeeded();
    auto image = ui::Renderer::snapshot(w, 1);
    if (!image) return error("nothing rendered");
    auto png = image->pngData();
    // An encoding failure is passed on with its own error, unlike the messages made here.
    if (!png) return png.error();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    if (!out) return error("cannot write " + path);
    return foundation::okStatus();
}

}  // namespace car
