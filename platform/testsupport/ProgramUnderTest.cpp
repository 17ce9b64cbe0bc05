/*
 * Runs a program on a virtual X display, a private D-Bus and a local development backend, and
 * drives it with synthetic mouse and keyboard input while reading its views over a D-Bus
 * inspection object. start() brings up the surroundings before the program and ends by focusing
 * its window; the destructor takes them down so that clients go before what they talk to. Finding
 * views, waiting for them and turning points into pixels all rest on the answer of describe(). The
 * input methods compare the program's own input counters before and after sending, so they return
 * when the event was taken, not merely sent.
 */
#include "testsupport/ProgramUnderTest.h"

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <sdbus-c++/sdbus-c++.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/JSON.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"
#include "testsupport/XvfbDisplay.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The inspection proxy and ownsBusName() both address the program by this name, so it has to equal
// the one the program claims on the bus.
constexpr const char* kBusName = "de.tunora.tunora";
constexpr const char* kInspectionPath = "/de/tunora/tunora/Inspection";
constexpr const char* kInspectionInterface = "de.tunora.tunora.Inspection";

// A child process with its output in a file.
using Child = ChildProcess;

// `window` is the position in the answer's "windows" array, not an X window id; toScreen() uses it
// to look up that window's size in points.
ViewInfo viewFrom(const foundation::Value& v, int window) {
    ViewInfo info;
    info.className = std::string(v["class"].string());
    info.label = std::string(v["label"].string());
    info.identifier = std::string(v["identifier"].string());
    info.value = std::string(v["value"].string());
    info.traits = static_cast<unsigned long long>(v["traits"].integerValue());
    const auto& f = v["frame"];
    info.x = f["x"].doubleValue();
    info.y = f["y"].doubleValue();
    info.width = f["width"].doubleValue();
    info.height = f["height"].doubleValue();
    info.alpha = v["alpha"].doubleValue();
    info.hidden = v["hidden"].boolValue();
    info.firstResponder = v["firstResponder"].boolValue();
    info.depth = v["depth"].intValue();
    info.window = window;
    return info;
}

}  // namespace

// Members stand in order of dependence, and the destructor resets them in the reverse order; a new
// member needs its place in both. The pointers stay null until start() reaches them, and a start
// that gives up early leaves the later ones null, which is why most methods test them first.
struct ProgramUnderTest::Impl {
    // Holds the log files, and the program's home unless the options name one. It goes with Impl
    // itself, after the destructor has dropped the processes that write there.
    TempDir dir;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeNotificationServer> notifications;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<XInput> input;
    std::unique_ptr<Child> backend, program;
    std::unique_ptr<sdbus::IConnection> connection;
    // Made on *connection by reference, so it has to be reset before the connection.
    std::unique_ptr<sdbus::IProxy> inspection;
    // The window frames (points) of the last answer, for turning points into pixels.
    std::vector<double> windowWidths, windowHeights;
};

ProgramUnderTest::ProgramUnderTest(Options options)
    : impl_(std::make_unique<Impl>()), options_(std::move(options)) {}

ProgramUnderTest::~ProgramUnderTest() {
    // A program that died under the test (a crash, a sanitizer's report) is why the test failed,
    // whatever assertion noticed it; its last words go where CI shows them.
    if (impl_->program && impl_->program->hasExited() && impl_->program->code() != 0) {
        const std::string text = impl_->program->output();
        // Long output is cut to its last 24000 bytes: of 30000 bytes the first 6000 are left out,
        // since the cause of a crash stands near the end.
        constexpr std::size_t kTail = 24000;
        std::fprintf(stderr,
                     "The program under test ended by itself (code %d); its output's end:\n%s\n",
                     impl_->program->code(),
                     text.size() > kTail ? text.substr(text.size() - kTail).c_str() : text.c_str());
    }
    // The program first: it still talks to the bus, the display and the backend.
    if (impl_->program) {
        impl_->program->signal(SIGTERM);
        if (impl_->program->wait(30) < 0) impl_->program.reset();
    }
    // The proxy uses the connection and the connection leads to the private bus, so they go in
    // this order and well before the bus daemon.
    impl_->inspection.reset();
    impl_->connection.reset();
    impl_->program.reset();
    if (impl_->backend) {
        impl_->backend->signal(SIGTERM);
        impl_->backend->wait(10);
    }
    impl_->backend.reset();
    // The input is a client of the display and the notification server a client of the bus; each
    // goes before the server it is connected to.
    impl_->input.reset();
    impl_->display.reset();
    impl_->notifications.reset();
    impl_->bus.reset();
}

// Polls `done` every 100 ms until the scaled time is up. It looks once more after the deadline, so
// a condition that came true during the last pause still counts, and a limit of zero still gets
// one look.
bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(scaledWait(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// Takes the first match that is not hidden and has an area, so a hidden view with the same
// identifier does not mask a shown one further down the list. Alpha is not looked at.
std::optional<ViewInfo> visible(const std::vector<ViewInfo>& views, const std::string& identifier) {
    for (const auto& v : views)
        if (v.identifier == identifier && !v.hidden && v.width > 0 && v.height > 0) return v;
    return std::nullopt;
}

// Opens the search tab, touches the field and types `term`, letting the program become idle before
// each input. On failure `why`, which may be null, names the first step that did not work; on
// success it is left as it was.
bool typeSearch(ProgramUnderTest& program, const std::string& term, std::string* why) {
    auto failed = [&](const char* step) {
        if (why) *why = step;
        return false;
    };
    std::optional<ViewInfo> tab;
    if (!program.waitUntil(
            [&](const std::vector<ViewInfo>& views) {
                // There is no break, so of several matching buttons in one list the last is kept.
                // The copy is stored in `tab` because the list is gone when the wait returns.
                for (const auto& v : views)
                    if (v.className == "TabBarButton" && v.label == "Search" && !v.hidden &&
                        v.width > 0)
                        tab = v;
                return tab.has_value();
            },
            60))
        return failed("no Search tab");
    if (!program.waitUntilIdle() || !program.tap(*tab)) return failed("the tab not touched");
    auto field = program.waitForIdentifier("searchTextFieldMarker");
    if (!field) return failed("no search field");
    if (!program.waitUntilIdle() || !program.tap(*field)) return failed("the field not touched");
    if (!program.waitUntilIdle() || !program.typeText(term)) return failed("the term not typed");
    return true;
}

// Returns what playerctl printed, without trailing newlines and spaces. The error output is
// dropped and the exit status not read, so a failed command and one with nothing to say both give
// an empty string. `command` goes to the shell as it stands and can carry arguments, such as
// "metadata title".
std::string playerctl(const std::vector<std::string>& env, const std::string& command) {
    std::string bus;
    // 25 is the length of "DBUS_SESSION_BUS_ADDRESS=", so the rest is the address. If the variable
    // occurs twice, the later entry wins.
    for (const auto& e : env)
        if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) bus = e.substr(25);
    const std::string line =
        "DBUS_SESSION_BUS_ADDRESS='" + bus + "' playerctl " + command + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Lists the labelled, unhidden views of one window for a failing test's message. Coordinates lose
// their fraction: a view at 12.7, 40 of 100 by 20.5 points is written "@12,40 100x20".
std::string describeWindow(const std::vector<ViewInfo>& views, int window) {
    std::string out = "\nwindow " + std::to_string(window) + ":\n";
    for (const auto& v : views)
        if (v.window == window && !v.hidden && !v.label.empty())
            out += "  " + v.label + " @" + std::to_string(int(v.x)) + "," +
                   std::to_string(int(v.y)) + " " + std::to_string(int(v.width)) + "x" +
                   std::to_string(int(v.height)) + "\n";
    return out;
}

// Returns an empty string on success, otherwise the reason. The order matters: the program is
// given the addresses of the display, the bus and the backend in its environment, so all three
// must be up before it is launched.
std::string ProgramUnderTest::start() {
    Impl& s = *impl_;
    if (s.dir.path().empty()) return "no temporary folder";

    s.display = std::make_unique<XvfbDisplay>();
    XvfbDisplay::Options displayOptions;
    displayOptions.pointThisProcess = false;
    if (!XvfbDisplay::isAvailable()) {
        // Kept apart from the other failures, so that a caller can tell a missing tool from a
        // program that did not start.
        displayMissing_ = true;
        return "Xvfb is not installed (package xvfb, see scripts/setup.sh): program test skipped";
    }
    if (auto why = s.display->start(displayOptions); !why.empty()) return why;
    {
        // Xlib reads the cookie from the file XAUTHORITY names when it connects.
        const char* old = std::getenv("XAUTHORITY");
        // A copy, since the pointer from getenv() may no longer be valid once setenv() has
        // replaced the variable. The old value, or its absence, is put back as soon as the input
        // is connected.
        const std::string saved = old ? old : "";
        ::setenv("XAUTHORITY", s.display->authorityFile().c_str(), 1);
        s.input = std::make_unique<XInput>(s.display->name());
        if (old)
            ::setenv("XAUTHORITY", saved.c_str(), 1);
        else
            ::unsetenv("XAUTHORITY");
    }
    if (!s.input->isOpen()) return "X input: " + s.input->error();

    s.bus = std::make_unique<PrivateBus>();
    if (!s.bus->ok()) return "no private session bus (dbus-daemon)";
    // Takes its bus name before the program runs, so that a notification sent during start-up is
    // recorded too.
    s.notifications = std::make_unique<FakeNotificationServer>(s.bus->address());
    if (!s.notifications->ok()) return "fake notification server: " + s.notifications->error();

    // The development backend on a free port; its first line is its address.
    const std::string backendOut = s.dir.file("dev-backend.log");
    std::vector<std::string> backendArgv{options_.backendProgram, "--port", "0", "--open"};
    if (!options_.firstStart) backendArgv.push_back("--skip-first-start");
    backendArgv.insert(backendArgv.end(), options_.backendArgs.begin(), options_.backendArgs.end());
    s.backend = std::make_unique<Child>(backendArgv, std::vector<std::string>{}, backendOut);
    const auto backendDeadline = Clock::now() + std::chrono::duration<double>(scaledWait(30));
    while (backendURL_.empty() && Clock::now() < backendDeadline) {
        const std::string text = s.backend->output();
        const auto at = text.find("http://");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            backendURL_ = text.substr(at, text.find_first_of(" \n", at) - at);
            while (!backendURL_.empty() && backendURL_.back() == '/') backendURL_.pop_back();
            break;
        }
        if (s.backend->hasExited()) return "the development backend did not start: " + text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (backendURL_.empty()) return "the development backend announced no address";

    // storeQuery() looks for the database below this folder. A home from the options lets one run
    // find what another left there.
    home_ = options_.home.empty() ? s.dir.file("home") : options_.home;
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + s.bus->address(),
                                    "TUNORA_HOME=" + home_, "TUNORA_BACKEND_URL=" + backendURL_,
                                    // The development backend's messaging accepts any key.
                                    "TUNORA_MESSAGING_APP_KEY=dev-app-key",
                                    // The texts tests look for are the English ones.
                                    "LANGUAGE=en", "LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"};
    for (const auto& e : s.display->environment()) env.push_back(e);
    if (options_.castReceivers) env.push_back("TUNORA_CAST_RECEIVER_URL=" + backendURL_);
    for (const auto& e : options_.env) env.push_back(e);
    // Kept as the program got it; playerctl() finds the private bus's address in such a list.
    environment_ = env;
    std::vector<std::string> args = {options_.program};
    if (options_.inspection) args.push_back("--test-inspection");
    args.insert(args.end(), options_.args.begin(), options_.args.end());
    s.program = std::make_unique<Child>(args, env, s.dir.file("program.log"));

    try {
        // Calls only, answered within each call: no loop thread of its own.
        s.connection = sdbus::createSessionBusConnectionWithAddress(s.bus->address());
        // The program may not own its name yet. That does no harm here, as the loop below repeats
        // the call until it is answered.
        s.inspection = sdbus::createProxy(*s.connection, kBusName, kInspectionPath);
    } catch (const sdbus::Error& e) {
        return "no connection to the private bus: " + e.getMessage();
    }
    // Bounded: the object answers once the program owns its name and its main loop runs.
    const auto deadline =
        Clock::now() + std::chrono::duration<double>(scaledWait(options_.startTimeout));
    // This wait and the one for the window share a single deadline: of a scaled limit of 30
    // seconds, 12 spent here leave 18 for the window. Without inspection the loop is skipped, and
    // the window alone tells that the program is up.
    while (options_.inspection && Clock::now() < deadline) {
        if (s.program->hasExited())
            return "the program ended during start-up with " + std::to_string(s.program->code());
        if (!describe().isNull()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Asks again after the loop, so an answer that became possible during the last pause is not
    // reported as a failure.
    if (options_.inspection && describe().isNull())
        return "the program's inspection object did not answer";
    // Its window comes up focused, as on a desktop: the program becomes active.
    while (Clock::now() < deadline) {
        if (auto window = s.input->findWindowOfProcess(s.program->pid())) {
            s.input->focus(*window);
            return {};
        }
        if (s.program->hasExited())
            return "the program ended during start-up with " + std::to_string(s.program->code());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the program showed no window";
}

// Fetches the program's whole view tree as JSON. A missing proxy, a D-Bus error or timeout and
// unreadable JSON all give a null value, which callers use as "not now" and ask again.
foundation::Value ProgramUnderTest::describe() {
    if (!impl_->inspection) return {};
    std::string json;
    try {
        impl_->inspection->callMethod("Describe")
            .onInterface(kInspectionInterface)
            .withTimeout(std::chrono::seconds(20))
            .storeResultsTo(json);
    } catch (const sdbus::Error&) {
        return {};
    }
    auto parsed = foundation::json::parse(json);
    if (!parsed) return {};
    // Cleared after the answer has been parsed, so a failed call leaves the sizes of the last good
    // one for toScreen(). Both lists share the index that ViewInfo::window holds.
    impl_->windowWidths.clear();
    impl_->windowHeights.clear();
    const auto& windows = (*parsed)["windows"];
    for (std::size_t i = 0; i < windows.count(); ++i) {
        impl_->windowWidths.push_back(windows[i]["frame"]["width"].doubleValue());
        impl_->windowHeights.push_back(windows[i]["frame"]["height"].doubleValue());
    }
    return *parsed;
}

// Flattens the windows into one list, in their order. With no answer from the program the list is
// empty, so a condition that waits for a view to vanish cannot tell that from a program that did
// not reply.
std::vector<ViewInfo> ProgramUnderTest::views() {
    std::vector<ViewInfo> out;
    const auto answer = describe();
    const auto& windows = answer["windows"];
    for (std::size_t w = 0; w < windows.count(); ++w) {
        const auto& list = windows[w]["views"];
        for (std::size_t i = 0; i < list.count(); ++i) out.push_back(viewFrom(list[i], int(w)));
    }
    return out;
}

// False also when the program could not be asked, which makes the waits built on it try again.
bool ProgramUnderTest::isIdle() {
    if (!impl_->inspection) return false;
    bool idle = false;
    try {
        impl_->inspection->callMethod("IsIdle")
            .onInterface(kInspectionInterface)
            .withTimeout(std::chrono::seconds(20))
            .storeResultsTo(idle);
    } catch (const sdbus::Error&) {
        return false;
    }
    return idle;
}

// Asks the bus daemon, not the program. It therefore needs no inspection object, and still answers
// after the program has ended, when the name should be free again.
bool ProgramUnderTest::ownsBusName() {
    if (!impl_->connection) return false;
    try {
        auto bus =
            sdbus::createProxy(*impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool owned = false;
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(kBusName))
            .storeResultsTo(owned);
        return owned;
    } catch (const sdbus::Error&) {
        return false;
    }
}

// One look, without waiting: the first view with this label, hidden ones included. waitForLabel()
// is the form that repeats.
std::optional<ViewInfo> ProgramUnderTest::findByLabel(const std::string& label) {
    for (auto& v : views())
        if (v.label == label) return v;
    return std::nullopt;
}

std::optional<ViewInfo> ProgramUnderTest::findByIdentifier(const std::string& identifier) {
    for (auto& v : views())
        if (v.identifier == identifier) return v;
    return std::nullopt;
}

// Checks the condition at least once, then every 50 ms. It gives up early when the program has
// exited, but after the check, as no later answer can come. One call to the program may take up to
// 20 seconds, so the deadline can be overrun by about that much.
bool ProgramUnderTest::waitUntil(const std::function<bool(const std::vector<ViewInfo>&)>& condition,
                                 double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(scaledWait(seconds));
    do {
        if (condition(views())) return true;
        if (impl_->program && impl_->program->hasExited()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
}

// The assignment inside the return both stores the match and yields true. The result of the wait
// is not needed: `found` is empty exactly when no look had a match. Hidden views count; visible()
// is the stricter test.
std::optional<ViewInfo> ProgramUnderTest::waitForLabel(const std::string& label, double seconds) {
    std::optional<ViewInfo> found;
    waitUntil(
        [&](const std::vector<ViewInfo>& all) {
            for (const auto& v : all)
                if (v.label == label) return bool(found = v);
            return false;
        },
        seconds);
    return found;
}

// Works as waitForLabel() does, with the identifier, which does not depend on the language of the
// texts.
std::optional<ViewInfo> ProgramUnderTest::waitForIdentifier(const std::string& identifier,
                                                            double seconds) {
    std::optional<ViewInfo> found;
    waitUntil(
        [&](const std::vector<ViewInfo>& all) {
            for (const auto& v : all)
                if (v.identifier == identifier) return bool(found = v);
            return false;
        },
        seconds);
    return found;
}

// One idle answer is enough, so this does not show that a view has stopped moving;
// waitUntilSettled() checks that as well.
bool ProgramUnderTest::waitUntilIdle(double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(scaledWait(seconds));
    do {
        if (isIdle()) return true;
        if (impl_->program && impl_->program->hasExited()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
}

std::optional<ViewInfo> ProgramUnderTest::waitUntilSettled(
    const std::function<std::optional<ViewInfo>(const std::vector<ViewInfo>&)>& find,
    double seconds) {
    std::optional<ViewInfo> last, found;
    auto since = Clock::now();
    const bool settled = waitUntil(
        [&](const std::vector<ViewInfo>& views) {
            const auto now = Clock::now();
            found = find(views);
            if (!found || !last || found->x != last->x || found->y != last->y ||
                found->width != last->width || found->height != last->height) {
                // A missing view lands here too: `last` becomes empty and the time starts afresh
                // when the view comes back.
                last = found;
                since = now;
                return false;
            }
            return isIdle() && now - since >= std::chrono::seconds(2);
        },
        seconds);
    // After a timeout `found` may still hold a view that was moving, so it is handed out only if
    // the wait succeeded.
    return settled ? found : std::nullopt;
}

// Reads the first column of the first row as an integer. A store that does not exist yet, a faulty
// statement and a result without rows all give nullopt; an SQL NULL comes back as 0. Opening
// read-only keeps the query from creating the file before the program does.
std::optional<long long> ProgramUnderTest::storeQuery(const std::string& sql) const {
    const std::string path = home_ + "/data/Documents/Model.sqlite";
    sqlite3* db = nullptr;
    std::optional<long long> result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The running program may hold a lock on its store; wait up to two seconds for it instead
        // of failing at once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            result = sqlite3_column_int64(statement, 0);
        // The statement has to go before the connection, which sqlite3_close() would otherwise
        // refuse to close. A statement that was not prepared is null, and finalizing null does
        // nothing.
        sqlite3_finalize(statement);
    }
    // Also needed after a failed open, since SQLite usually hands out a handle then too.
    sqlite3_close(db);
    return result;
}

// Turns the view's centre from points into screen pixels. For a window 400 points wide, shown 800
// pixels wide at x 100, the scale is 2 and a centre at 50 points becomes 100 + 50 * 2 = 200. On
// false, x and y are unchanged.
bool ProgramUnderTest::toScreen(const ViewInfo& view, int& x, int& y) {
    if (!impl_->input || !impl_->program) return false;
    // The sizes come from describe(). If none could be read, `points` stays 0, the first usable X
    // window is taken and one point counts as one pixel.
    if (impl_->windowWidths.empty()) describe();
    const std::size_t index = std::size_t(view.window);
    const double points = index < impl_->windowWidths.size() ? impl_->windowWidths[index] : 0;
    const double pointsHigh = index < impl_->windowHeights.size() ? impl_->windowHeights[index] : 0;
    // The program's windows (the main one, the car's) differ in shape: the view's window is
    // the X window of the nearest aspect ratio.
    std::optional<XInput::Geometry> g;
    double best = 0;
    for (auto window : impl_->input->findWindowsOfProcess(impl_->program->pid())) {
        auto candidate = impl_->input->geometry(window);
        if (!candidate || candidate->height <= 0) continue;
        // Aspect ratios are compared because they do not depend on the scale. A window of 400 by
        // 800 points has 0.5: an X window of 800 by 1600 misses by 0, one of 1280 by 720 by about
        // 1.28. On a tie the first one stays, as the comparison below is strict.
        const double miss =
            points > 0 && pointsHigh > 0
                ? std::abs(double(candidate->width) / candidate->height - points / pointsHigh)
                : 0;
        if (!g || miss < best) g = candidate, best = miss;
    }
    if (!g) return false;
    // The width alone gives the scale, which is used for both directions.
    const double scale = points > 0 ? double(g->width) / points : 1;
    x = g->x + int(std::lround(view.midX() * scale));
    y = g->y + int(std::lround(view.midY() * scale));
    return true;
}

// The program's own counts of the input it has handled. With nullopt nothing can be compared, and
// the input methods then take what they sent as delivered.
std::optional<ProgramUnderTest::InputTaken> ProgramUnderTest::inputTaken() {
    if (!impl_->inspection) return std::nullopt;
    std::string json;
    try {
        impl_->inspection->callMethod("InputTaken")
            .onInterface(kInspectionInterface)
            .withTimeout(std::chrono::seconds(20))
            .storeResultsTo(json);
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
    auto parsed = foundation::json::parse(json);
    if (!parsed) return std::nullopt;
    return InputTaken{(*parsed)["buttonReleases"].doubleValue(),
                      (*parsed)["keyPresses"].doubleValue(), (*parsed)["wheelSteps"].doubleValue()};
}

bool ProgramUnderTest::waitForInput(const std::function<bool(const InputTaken&)>& taken,
                                    double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(scaledWait(seconds));
    do {
        // An input may itself end the program, as a quit key does. With nobody left to count, that
        // is taken as success, and so is a program that no longer answers. False is left for one
        // that answers but whose count stays short until the deadline.
        if (impl_->program && impl_->program->hasExited()) return true;
        auto now = inputTaken();
        if (!now) return true;
        if (taken(*now)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
}

// Why an input was not taken, for the failing test's output: where it went, the program's
// windows there, and what the program counted before and since.
void ProgramUnderTest::reportUntaken(const char* what, int x, int y,
                                     const std::optional<InputTaken>& before) {
    std::ostringstream out;
    out << what << " at (" << x << ", " << y << ") on the screen was not taken by the program.";
    if (impl_->input && impl_->program)
        for (auto window : impl_->input->findWindowsOfProcess(impl_->program->pid()))
            if (auto g = impl_->input->geometry(window))
                out << " Window " << window << ": " << g->width << "x" << g->height << "+" << g->x
                    << "+" << g->y << ".";
    const auto now = inputTaken();
    if (before && now)
        out << " Button releases " << before->buttonReleases << " before, " << now->buttonReleases
            << " now; wheel steps " << before->wheelSteps << ", " << now->wheelSteps << ".";
    out << " Idle: " << (isIdle() ? "yes" : "no") << ".";
    std::fprintf(stderr, "%s\n", out.str().c_str());
}

// Clicks the view's centre and waits for the program to count one more button release. False means
// that there was no window to click or that the release was not counted in time; both are
// explained on stderr.
bool ProgramUnderTest::tap(const ViewInfo& view) {
    int x = 0, y = 0;
    if (!toScreen(view, x, y)) {
        std::fprintf(stderr, "A tap on \"%s\" found no window of the program to go to.\n",
                     view.label.c_str());
        return false;
    }
    // Read before the click: read afterwards, the count might already include this release, and
    // the wait would look for one more that does not come.
    const auto before = inputTaken();
    impl_->input->click(x, y);
    const bool taken = !before || waitForInput([&](const InputTaken& now) {
        return now.buttonReleases > before->buttonReleases;
    });
    if (!taken) reportUntaken("A tap", x, y, before);
    return taken;
}

// For a window found by its title. The view's centre is added to the window's corner as it is, one
// point for one pixel, without the scale and the window matching of toScreen().
bool ProgramUnderTest::tapInWindowNamed(const std::string& title, const ViewInfo& view) {
    if (!impl_->input) return false;
    auto window = impl_->input->findWindowNamed(title);
    auto g = window ? impl_->input->geometry(*window) : std::nullopt;
    if (!g) return false;
    impl_->input->focus(*window);  // the windows may overlap
    const auto before = inputTaken();
    impl_->input->click(g->x + int(view.midX()), g->y + int(view.midY()));
    return !before || waitForInput([&](const InputTaken& now) {
        return now.buttonReleases > before->buttonReleases;
    });
}

// dx and dy are in points: both ends go through toScreen(), so at a scale of 2 a dx of 30 moves
// the pointer 60 pixels.
bool ProgramUnderTest::drag(const ViewInfo& view, double dx, double dy, double seconds) {
    int x = 0, y = 0;
    if (!toScreen(view, x, y)) return false;
    ViewInfo moved = view;
    moved.x += dx;
    moved.y += dy;
    int toX = 0, toY = 0;
    toScreen(moved, toX, toY);
    const auto before = inputTaken();
    impl_->input->drag(x, y, toX, toY, seconds);
    const bool taken = !before || waitForInput([&](const InputTaken& now) {
        return now.buttonReleases > before->buttonReleases;
    });
    if (!taken) reportUntaken("A drag", x, y, before);
    return taken;
}

// `shown` is checked while the button is still down, for things that appear during a hold. It
// counts from `atLeast` seconds on: with atLeast 1, something seen after 0.4 seconds still keeps
// the button down until the first second is over. True needs both the sight and the counted
// release.
bool ProgramUnderTest::pressAndHold(const ViewInfo& view,
                                    const std::function<bool(const std::vector<ViewInfo>&)>& shown,
                                    double atLeast, double seconds) {
    int x = 0, y = 0;
    if (!toScreen(view, x, y)) return false;
    const auto before = inputTaken();
    impl_->input->moveTo(x, y);
    impl_->input->press();
    impl_->input->sync();
    const auto held = Clock::now() + std::chrono::duration<double>(atLeast);
    const bool seen = waitUntil(
        [&](const std::vector<ViewInfo>& views) { return Clock::now() >= held && shown(views); },
        seconds);
    // Released whether or not `shown` came true; a button left down would turn the next input into
    // part of this press.
    impl_->input->release();
    impl_->input->sync();
    const bool taken = !before || waitForInput([&](const InputTaken& now) {
        return now.buttonReleases > before->buttonReleases;
    });
    if (!taken) reportUntaken("A held press", x, y, before);
    return seen && taken;
}

bool ProgramUnderTest::scroll(const ViewInfo& view, int notches) {
    int x = 0, y = 0;
    if (!toScreen(view, x, y)) return false;
    const auto before = inputTaken();
    impl_->input->moveTo(x, y);
    impl_->input->wheel(notches);
    const bool taken = !before || waitForInput([&](const InputTaken& now) {
        // The sign of `notches` gives the direction while the counter grows either way, so -3
        // waits for three more steps just as 3 does.
        return now.wheelSteps >= before->wheelSteps + std::abs(notches);
    });
    if (!taken) reportUntaken("A scroll", x, y, before);
    return taken;
}

bool ProgramUnderTest::typeText(const std::string& utf8) {
    if (!impl_->input) return false;
    const auto before = inputTaken();
    // The presses to wait for come from the sender's own counter, not from the length of the text,
    // in which one character may take several bytes. If that counter goes from 12 to 17 and the
    // program had counted 40, the wait ends at 45.
    const auto sent = impl_->input->mappedKeyPresses();
    if (!impl_->input->typeText(utf8)) return false;
    const double presses = double(impl_->input->mappedKeyPresses() - sent);
    return !before || waitForInput([&](const InputTaken& now) {
        return now.keyPresses >= before->keyPresses + presses;
    });
}

// Counts as typeText() does. If the sender's counter did not move, zero presses are expected and
// the first answer ends the wait.
bool ProgramUnderTest::key(const std::string& keysymName, unsigned modifiers) {
    if (!impl_->input) return false;
    const auto before = inputTaken();
    const auto sent = impl_->input->mappedKeyPresses();
    if (!impl_->input->key(keysymName, modifiers)) return false;
    const double presses = double(impl_->input->mappedKeyPresses() - sent);
    return !before || waitForInput([&](const InputTaken& now) {
        return now.keyPresses >= before->keyPresses + presses;
    });
}

// False when the program has no window, the capture gives no pixels or the file cannot be written.
bool ProgramUnderTest::screenshot(const std::string& pngPath) {
    if (!impl_->input || !impl_->program) return false;
    auto window = impl_->input->findWindowOfProcess(impl_->program->pid());
    if (!window) return false;
    auto pixels = impl_->input->capture(*window);
    return pixels && pixels->writePNG(pngPath);
}

// The backend's record of the requests it received. Null when start() has not learned its address,
// the request fails, the status is not 200 or the body is not JSON.
foundation::Value ProgramUnderTest::requestLog() {
    if (backendURL_.empty()) return {};
    httplib::Client client(backendURL_);
    client.set_read_timeout(20, 0);
    auto res = client.Get("/_control/requests");
    if (!res || res->status != 200) return {};
    auto parsed = foundation::json::parse(res->body);
    return parsed ? *parsed : foundation::Value();
}

// The paths in the order of the log, repeats included, so a test can count how often something was
// fetched.
std::vector<std::string> ProgramUnderTest::requestedPaths() {
    std::vector<std::string> out;
    const auto log = requestLog();
    for (std::size_t i = 0; i < log.count(); ++i) out.emplace_back(log[i]["path"].string());
    return out;
}

// This and input() need a start() that got far enough to make the object; unlike most methods here
// they do not test for it.
FakeNotificationServer& ProgramUnderTest::notifications() { return *impl_->notifications; }
XInput& ProgramUnderTest::input() { return *impl_->input; }

std::string ProgramUnderTest::output() const {
    return impl_->program ? impl_->program->output() : std::string();
}

pid_t ProgramUnderTest::pid() const { return impl_->program ? impl_->program->pid() : -1; }

// Ends the program with SIGTERM and returns its exit code. If it has not ended in time it is
// killed and the result is -1, the same as for a program that was not started. The child object is
// kept, so output() can still be read afterwards.
int ProgramUnderTest::stop(double seconds) {
    if (!impl_->program) return -1;
    impl_->program->signal(SIGTERM);
    const int code = impl_->program->wait(scaledWait(seconds));
    if (code < 0) {
        impl_->program->signal(SIGKILL);
        impl_->program->wait(10);
        return -1;
    }
    return code;
}

}  // namespace testsupport

namespace testsupport {

// Searches all notifications recorded so far, so one sent before this call is found at once; of
// several matches the latest in the record wins. 0 means none came, as a notification server does
// not give out that id. Unlike waitUntil(), the wait runs its full time even if the program has
// exited.
std::uint32_t ProgramUnderTest::waitForNotification(const std::string& bodyPart, double seconds) {
    std::uint32_t id = 0;
    waitFor(
        [&] {
            for (const auto& call : notifications().calls())
                if (call.body.find(bodyPart) != std::string::npos) id = call.id;
            return id != 0;
        },
        seconds);
    return id;
}

}  // namespace testsupport
