#pragma once
// The real program, started for a test as the README's run command starts it: the
// development backend on a free port of 127.0.0.1, a fresh TUNORA_HOME, a private session
// bus with a fake desktop notification server, a private X display, and the test start
// option that serves its view inspection object. The test finds views by accessibility
// label or identifier through that object, taps, drags and types on them through X input,
// waits (bounded) on the object's answers, takes screenshots, reads the backend's request
// log and stops the program in order, checking its exit status.
//
//   testsupport::ProgramUnderTest program({TUNORA_VANTRA_PROGRAM, DEV_BACKEND_PROGRAM});
//   TESTSUPPORT_START_PROGRAM(program);          // skips where Xvfb is missing
//   auto search = program.waitForLabel("Search");
//   ASSERT_TRUE(search && program.tap(*search));
//   EXPECT_EQ(program.stop(), 0);
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "testsupport/WaitScale.h"

namespace testsupport {

class FakeNotificationServer;
class XInput;

// Whether the program under test is a debug run (the build's TUNORA_DEBUG_RUN option).
inline constexpr bool kProgramIsDebugRun = TUNORA_DEBUG_RUN != 0;
// Tabs of the root tab bar: a debug run's adds the diagnostics tab at the end.
inline constexpr std::size_t kRootTabCount = kProgramIsDebugRun ? 5 : 4;

// One view as the inspection object describes it; the frame in window points.
struct ViewInfo {
    std::string className, label, identifier, value;
    unsigned long long traits = 0;
    double x = 0, y = 0, width = 0, height = 0;
    double alpha = 1;
    bool hidden = false;
    bool firstResponder = false;
    int depth = 0;
    int window = 0;  // index into the program's windows
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool hasTraits(unsigned long long mask) const { return (traits & mask) == mask; }
};

// What an MPRIS client on the bus of this environment (a program's environment()) answers to
// `playerctl <command>`, trimmed; empty when no player answers.
std::string playerctl(const std::vector<std::string>& env, const std::string& command);

// Every wait of these helpers is scaled by scaledWait (WaitScale.h).

// Polls `done` until it holds or `seconds` have passed (a bounded wait on something outside the
// program's inspection object: a file, a player's state); its last answer.
bool waitFor(const std::function<bool()>& done, double seconds);

// The view with this accessibility identifier that is shown (not hidden, not empty), if any.
std::optional<ViewInfo> visible(const std::vector<ViewInfo>& views, const std::string& identifier);

// The shown, labelled views of one window, one per line with its frame: what a failure's
// message says the window held.
std::string describeWindow(const std::vector<ViewInfo>& views, int window);

class ProgramUnderTest;
// By touches and keys: the tab bar's Search tab, its field, and `term` typed into it. False,
// with the step that failed in `why`, when a step did not happen.
bool typeSearch(ProgramUnderTest& program, const std::string& term, std::string* why = nullptr);

class ProgramUnderTest {
public:
    struct Options {
        std::string program;                   // the tunora_vantra executable
        std::string backendProgram;            // the dev-backend executable
        std::vector<std::string> args;         // more arguments for the program
        std::vector<std::string> env;          // KEY=VALUE for the program, after the helper's own
        std::vector<std::string> backendArgs;  // more arguments for the development backend
        // The program finds the development backend's cast receivers (TUNORA_CAST_RECEIVER_URL
        // set to its address); "--cast-receiver NAME" in backendArgs names several.
        bool castReceivers = false;
        // The backend as the run command starts it, serving the first-start flow and the
        // consent layer. Off: started with "--skip-first-start" (a test switches either back
        // on with "--onboarding" or a "cmp_active" remote configuration value), so that a
        // fresh start lands on the tab bar.
        bool firstStart = false;
        double startTimeout = 90;  // seconds until the inspection object answers
        // An earlier run's data folder (that run stopped), for a start after a quit; empty:
        // a fresh one.
        std::string home;
        // Without the test start option (to check that the object is absent then): start()
        // waits for the window instead.
        bool inspection = true;
    };

    explicit ProgramUnderTest(Options options);
    ~ProgramUnderTest();  // ends whatever still runs
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // Starts everything and waits for the inspection object. Empty when the program answers,
    // otherwise why not; displayMissing() tells a missing Xvfb (skip) from a failure.
    std::string start();
    bool displayMissing() const { return displayMissing_; }

    // --- reading the program (each a call answered on its main run loop) ---
    std::vector<ViewInfo> views();
    // The raw answer: {"idle": ..., "windows": [...]}; null when the call failed.
    foundation::Value describe();
    bool isIdle();
    // Whether the program owns its bus name (the single-instance entry) on the private bus.
    bool ownsBusName();
    std::optional<ViewInfo> findByLabel(const std::string& label);
    std::optional<ViewInfo> findByIdentifier(const std::string& identifier);

    // --- bounded waits, polling the inspection object ---
    bool waitUntil(const std::function<bool(const std::vector<ViewInfo>&)>& condition,
                   double seconds = 30);
    std::optional<ViewInfo> waitForLabel(const std::string& label, double seconds = 30);
    std::optional<ViewInfo> waitForIdentifier(const std::string& identifier, double seconds = 30);
    bool waitUntilIdle(double seconds = 30);
    // The view `find` picks once it has held its place over two seconds of reads with the
    // program idle: a page may lay itself out again after it was first idle (answers still
    // arriving, slower under load), and a touch taken at the old place misses.
    std::optional<ViewInfo> waitUntilSettled(
        const std::function<std::optional<ViewInfo>(const std::vector<ViewInfo>&)>& find,
        double seconds = 60);

    // --- acting on it through X input, as a person would ---
    // Each returns once the program has taken the input off its display connection (false
    // when it did not within the deadline): X input reaches the program on its own path,
    // so without that wait a later question could be answered before the input arrived.
    bool tap(const ViewInfo& view);
    // A tap on a view of the window named `title` (its points are pixels on this display),
    // that window raised first: `tap` finds the window by its shape, which beside the car's
    // window may be the wrong one.
    bool tapInWindowNamed(const std::string& title, const ViewInfo& view);
    // Drags from the view's centre by (dx, dy) points over `seconds`.
    bool drag(const ViewInfo& view, double dx, double dy, double seconds = 0.4);
    // A finger held still on the view's centre until `shown` holds (at least `atLeast`
    // seconds, at most `seconds`), then lifted, as a person holds until the answer shows: a
    // program busy at the moment of the press still sees a long press. Whether it was shown.
    bool pressAndHold(const ViewInfo& view,
                      const std::function<bool(const std::vector<ViewInfo>&)>& shown,
                      double atLeast = 1.2, double seconds = 30);
    bool typeText(const std::string& utf8);
    // An X keysym name ("Return", "Escape", "Tab", "Left", ...) with XInput modifiers.
    bool key(const std::string& keysymName, unsigned modifiers = 0);
    // Wheel notches at a view's centre (positive: down).
    bool scroll(const ViewInfo& view, int notches);
    // The main window's pixels from the X server, as a PNG.
    bool screenshot(const std::string& pngPath);

    // --- around it ---
    // The development backend's request log (its /_control/requests answer); null on failure.
    foundation::Value requestLog();
    // Paths the backend was asked for, in order.
    std::vector<std::string> requestedPaths();
    const std::string& backendURL() const { return backendURL_; }
    // What the program's environment adds (bus, home, backend, display ...): a companion
    // process started with it meets the program as on a desktop.
    const std::vector<std::string>& environment() const { return environment_; }
    const std::string& home() const { return home_; }
    // The first column of the first row `sql` answers on the program's store file, read
    // beside the running program; nullopt when the store cannot be read yet.
    std::optional<long long> storeQuery(const std::string& sql) const;
    FakeNotificationServer& notifications();
    // The id of the newest notification whose body holds `bodyPart`, waited for; 0 if none
    // came within `seconds`.
    std::uint32_t waitForNotification(const std::string& bodyPart, double seconds = 60);
    XInput& input();
    std::string output() const;
    pid_t pid() const;

    // Asks the program to end (SIGTERM, its orderly path) and waits; its exit status, or -1
    // when it did not end within `seconds` (then it is killed).
    int stop(double seconds = 90);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    Options options_;
    std::string backendURL_, home_;
    std::vector<std::string> environment_;
    bool displayMissing_ = false;
    bool toScreen(const ViewInfo& view, int& x, int& y);
    struct InputTaken {
        double buttonReleases = 0, keyPresses = 0, wheelSteps = 0;
    };
    std::optional<InputTaken> inputTaken();
    // Waits until `taken` holds for what the program has taken (true when it cannot say,
    // or has ended).
    bool waitForInput(const std::function<bool(const InputTaken&)>& taken, double seconds = 30);
    void reportUntaken(const char* what, int x, int y, const std::optional<InputTaken>& before);
};

}  // namespace testsupport

// Starts `program` in a GoogleTest test: skipped where Xvfb is missing, failed on any other
// start failure.
#define TESTSUPPORT_START_PROGRAM(program)                                     \
    do {                                                                       \
        const std::string whyNot_ = (program).start();                         \
        if ((program).displayMissing()) GTEST_SKIP() << whyNot_;               \
        ASSERT_TRUE(whyNot_.empty()) << whyNot_ << "\n" << (program).output(); \
    } while (0)
