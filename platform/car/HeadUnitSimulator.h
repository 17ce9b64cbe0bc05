#pragma once
// A car's head unit in a process: it connects a template scene, shows the stack of templates
// in an 800x480 window (touch: the mouse; the knob: arrows and Enter; back: Backspace),
// taps tabs, rows, image-row titles and artworks as a driver would, walks the
// playable-content tree, and runs scripts of such steps. A snapshot step writes the visible
// stack as JSON with a stable key order, so runs can be compared with stored files.
//
// Script steps, one a line ('#' starts a comment):
//   connect | disconnect | tab N | row S R | header S R | artwork S R I | back | button N
//   key up|down|left|right|enter|back | wait SECONDS | snapshot NAME | walk NAME [DEPTH]
//   play I.J.K (the playable-content delegate plays that index path)
// An unknown or malformed step stops the script with an error that names its line.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "car/ListTemplateItem.h"
#include "car/PlayableContentManager.h"
#include "car/TemplateApplicationScene.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Result.h"
#include "foundation/Value.h"

namespace ui {
class Window;
struct KeyPress;
struct Point;
}  // namespace ui

namespace car {

class HeadUnitView;

class HeadUnitSimulator {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 480;

    explicit HeadUnitSimulator(std::shared_ptr<TemplateApplicationSceneDelegate> delegate);
    ~HeadUnitSimulator();
    HeadUnitSimulator(const HeadUnitSimulator&) = delete;
    HeadUnitSimulator& operator=(const HeadUnitSimulator&) = delete;

    TemplateApplicationScene& scene() { return scene_; }
    const InterfaceController::Ptr& interfaceController() const {
        return scene_.interfaceController();
    }
    void connect();
    void disconnect();
    bool isConnected() const { return scene_.isConnected(); }

    // --- a driver's touches (an error when the target is not on screen) ---
    foundation::Status tapTab(std::size_t index);
    // A plain row, or the title of an image row.
    foundation::Status tapRow(std::size_t section, std::size_t row);
    // The title of an image row only.
    foundation::Status tapHeader(std::size_t section, std::size_t row);
    foundation::Status tapArtwork(std::size_t section, std::size_t row, std::size_t index);
    foundation::Status back();
    // A button of the now-playing template on top.
    foundation::Status tapButton(std::size_t index);
    // The now-playing screen's play/pause control: the media layer's toggle command.
    foundation::Status tapPlayPause();
    // Selections whose completion the application called.
    int completedSelections() const { return completed_; }

    // --- the knob ---
    bool handleKey(const ui::KeyPress& press);

    // --- the playable-content tree of PlayableContentManager::sharedManager() ---
    // Loads and describes the tree down to `depth` levels below the root.
    foundation::Value walkTree(std::size_t depth = 2);
    foundation::Status playContentItem(const ContentIndexPath& path);

    // --- what is shown ---
    foundation::Value snapshot() const;
    std::string snapshotJSON() const;
    // Runs a script; snapshot and walk steps write NAME.json into outputDirectory.
    foundation::Status runScript(std::string_view script, const std::string& outputDirectory);
    // How a wait step waits (tests: the virtual clock); by default the main run loop runs.
    void setWaiter(std::function<void(double seconds)> waiter) { waiter_ = std::move(waiter); }

    // The window that shows the stack (created on first use, 800x480 points).
    const std::shared_ptr<ui::Window>& window();
    void setDarkAppearance(bool dark);
    // Draws the window now and writes it as PNG.
    foundation::Status writePNG(const std::string& path);

    // The element a touch at a point of the window lands on, acted on (used by the view).
    bool tapAt(const ui::Point& point);

private:
    friend class HeadUnitView;
    struct Focus {
        // Index among the top template's rows; on now playing, 0 is play/pause and the
        // template's buttons follow.
        std::size_t row = 0;
        std::optional<std::size_t> artwork;  // on an image row
    };
    Template::Ptr visibleList() const;
    foundation::Status select(const std::shared_ptr<ListTemplateItem>& item,
                              std::optional<std::size_t> artwork);
    std::vector<std::pair<std::size_t, std::size_t>> rowPositions() const;
    std::function<void()> completion();

    TemplateApplicationScene scene_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<HeadUnitView> view_;
    std::function<void(double)> waiter_;
    Focus focus_;
    int completed_ = 0;
    int listener_ = 0;
    // Now playing draws what the media layer says plays.
    foundation::NotificationCenter::ObserverToken nowPlayingObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace car
