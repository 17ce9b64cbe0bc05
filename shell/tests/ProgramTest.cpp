// The application program itself, started headless against the development backend on a
// private session bus: a second start hands its link to the first and touches nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../backend/tests/BackendTestSupport.h"
#include "store/ManagedObjectContext.h"
#include "store/Model.h"
#include "store/Store.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/TempDir.h"
#include "testsupport/XvfbDisplay.h"
#include "ui/Image.h"

// X11's headers last: their macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tunora::shelltest {
namespace {

namespace fs = std::filesystem;

// A started program with its output in a file.
using Program = testsupport::ChildProcess;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ok());
        devbackend::Config config;
        config.requireToken = false;
        config.keepAliveTimeout = std::chrono::seconds(1);  // see startBackend
        server = std::make_unique<devbackend::Server>(config);
        ASSERT_TRUE(server->start()) << server->lastError();
    }
    void TearDown() override {
        if (server) server->stop();
    }
    std::vector<std::string> env(const std::string& home) const {
        return {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "TUNORA_HOME=" + home,
                std::string(TNRAPI::kBackendURLEnv) + "=" + server->baseUrl(),
                "TUNORA_LOG_LEVEL=debug", "SDL_VIDEODRIVER=dummy"};
    }

    testsupport::PrivateBus bus;
    testsupport::TempDir dir;
    std::unique_ptr<devbackend::Server> server;
};

TEST_F(ProgramTest, ASecondStartHandsItsWidgetLinkToTheFirstAndNeverOpensTheStore) {
    const std::string firstHome = dir.path() + "/first";
    const std::string secondHome = dir.path() + "/second";
    Program first({TUNORA_VANTRA_PROGRAM, "--headless"}, env(firstHome), dir.path() + "/first.log");
    // The first instance serves once its start-up has made the tab bar active.
    ASSERT_TRUE(first.waitForOutput("Rating: Incrementing number of app starts")) << first.output();

    Program second(
        {TUNORA_VANTRA_PROGRAM, "--headless", "tunora://widget.tunora.de/radio-abendwind"},
        env(secondHome), dir.path() + "/second.log");
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(second.output().find("Handed over to the running Tunora Vantra."), std::string::npos);
    // It read no setting and opened no store: its data root was never made.
    EXPECT_FALSE(fs::exists(secondHome));

    // The first takes the link, becomes active again and plays and shows the station.
    ASSERT_TRUE(first.waitForOutput("Link received: tunora://widget.tunora.de/radio-abendwind"))
        << first.output();
    ASSERT_TRUE(first.waitForOutput("Show station radio-abendwind type 0")) << first.output();
    ASSERT_TRUE(first.waitForOutput("Play request for radio-abendwind")) << first.output();
    // The station reaches playing (its stream comes from the development backend).
    EXPECT_TRUE(first.waitForOutput("Setting streamPlayingStatus: Notification radio-abendwind 2"))
        << first.output();
    // The station was asked of the backend.
    bool asked = false;
    for (int i = 0; i < 500 && !asked; ++i) {
        for (const auto& r : server->requests())
            if (r.path.find("radio-abendwind") != std::string::npos) asked = true;
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(asked);

    // A link the running instance refuses (longer than it takes): said as such.
    Program refused({TUNORA_VANTRA_PROGRAM, "--headless", "tunora://" + std::string(9000, 'x')},
                    env(secondHome), dir.path() + "/refused.log");
    EXPECT_EQ(refused.wait(), 1) << refused.output();
    EXPECT_NE(refused.output().find("runs already and refused the link"), std::string::npos)
        << refused.output();
    first.terminate();
    EXPECT_EQ(first.wait(150), 0) << first.output();
    EXPECT_NE(first.output().find("Tunora Vantra stopped."), std::string::npos);
    EXPECT_TRUE(fs::exists(firstHome));
}

// A web link with "autoplay" handed over by a second start: the first shows the station and,
// once its details are there, plays it from the development backend.
TEST_F(ProgramTest, ASecondStartsAutoplayLinkPlaysTheStationInTheFirst) {
    const std::string firstHome = dir.path() + "/first";
    Program first({TUNORA_VANTRA_PROGRAM, "--headless"}, env(firstHome), dir.path() + "/first.log");
    ASSERT_TRUE(first.waitForOutput("Rating: Incrementing number of app starts")) << first.output();

    Program second(
        {TUNORA_VANTRA_PROGRAM, "--headless", "https://www.tunora.de/s/radio-abendwind?autoplay"},
        env(dir.path() + "/second"), dir.path() + "/second.log");
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(second.output().find("Handed over to the running Tunora Vantra."), std::string::npos);

    ASSERT_TRUE(first.waitForOutput("Show station radio-abendwind type 0")) << first.output();
    EXPECT_TRUE(first.waitForOutput("Setting streamPlayingStatus: Notification radio-abendwind 2"))
        << first.output();
    first.terminate();
    EXPECT_EQ(first.wait(150), 0) << first.output();
}

// A station link of a foreign scheme handed over by a second start: the first refuses it with
// a log line and neither shows nor plays the station. A brand web link handed over after it is
// shown, so the refused one had been taken by then.
TEST_F(ProgramTest, ASecondStartsLinkOfAForeignSchemeIsRefusedByTheFirst) {
    const std::string firstHome = dir.path() + "/first";
    Program first({TUNORA_VANTRA_PROGRAM, "--headless"}, env(firstHome), dir.path() + "/first.log");
    ASSERT_TRUE(first.waitForOutput("Rating: Incrementing number of app starts")) << first.output();

    Program foreign(
        {TUNORA_VANTRA_PROGRAM, "--headless", "ftp://evil.example/s/radio-abendwind?autoplay"},
        env(dir.path() + "/second"), dir.path() + "/foreign.log");
    EXPECT_EQ(foreign.wait(), 0) << foreign.output();
    Program web({TUNORA_VANTRA_PROGRAM, "--headless", "https://www.tunora.de/s/welle-tonleiter"},
                env(dir.path() + "/second"), dir.path() + "/web.log");
    EXPECT_EQ(web.wait(), 0) << web.output();
    ASSERT_TRUE(first.waitForOutput("Show station welle-tonleiter type 0")) << first.output();
    const std::string out = first.output();
    EXPECT_EQ(out.find("Show station radio-abendwind"), std::string::npos) << out;
    EXPECT_EQ(out.find("Play request for radio-abendwind"), std::string::npos) << out;
    EXPECT_NE(out.find("Link refused: a ftp link to \"evil.example\" is not a web link of the "
                       "brand's site"),
              std::string::npos)
        << out;
    first.terminate();
    EXPECT_EQ(first.wait(150), 0) << first.output();
}

TEST_F(ProgramTest, HeadlessStartRendersTheRootTabBarAndACorruptStoreIsReported) {
    const std::string home = dir.path() + "/home";
    Program clean({TUNORA_VANTRA_PROGRAM, "--headless", "--exit-after-first-frame", "--snapshot",
                   dir.path() + "/tabs.png"},
                  env(home), dir.path() + "/clean.log");
    ASSERT_EQ(clean.wait(120), 0) << clean.output();
    EXPECT_NE(clean.output().find("First frame of the tab bar after"), std::string::npos)
        << clean.output();
    auto image = ui::Image::fromFile(dir.path() + "/tabs.png");
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.value()->pixelWidth(), 780);

    // Damage the store the first run left: the next start moves it aside and says so.
    std::string storePath;
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename() == "Model.sqlite") storePath = e.path().string();
    ASSERT_FALSE(storePath.empty());
    fs::remove(storePath + "-wal");
    fs::remove(storePath + "-shm");
    {
        std::ofstream out(storePath, std::ios::binary | std::ios::trunc);
        out << std::string(4096, 'x');
    }
    Program repaired({TUNORA_VANTRA_PROGRAM, "--headless", "--exit-after-first-frame"}, env(home),
                     dir.path() + "/repaired.log");
    ASSERT_EQ(repaired.wait(120), 0) << repaired.output();
    EXPECT_NE(repaired.output().find("moved aside"), std::string::npos) << repaired.output();
    EXPECT_TRUE(fs::exists(fs::path(storePath).parent_path() / "Model.incompatible-1.sqlite"));
}

// A quit request ends the program in order: the save queued before it reaches the disk,
// every worker is joined (a stuck one would end the program with status 1), status 0.
TEST(QuitRequest, AChildProgramEndsInOrderWithItsQueuedSaveOnDisk) {
    testsupport::TempDir dir;
    const std::string storePath = dir.path() + "/Notes.sqlite";
    Program child({QUIT_REQUEST_CHILD, storePath}, {}, dir.path() + "/child.log");
    ASSERT_EQ(child.wait(60), 0) << child.output();
    const std::string out = child.output();
    EXPECT_NE(out.find("quit request accepted"), std::string::npos) << out;
    ASSERT_NE(out.find("save done"), std::string::npos) << out;
    EXPECT_LT(out.find("save done"), out.find("stopped")) << out;

    store::EntityDescription note("Note");
    note.addAttribute({.name = "text", .type = store::AttributeType::String});
    auto opened = store::Store::open(storePath, *store::Model::create({note}));
    ASSERT_TRUE(opened.ok());
    auto ctx = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(*opened);
    std::size_t saved = 0;
    ctx->performAndWait([&] { saved = ctx->countForFetchRequest(store::FetchRequest("Note")); });
    EXPECT_EQ(saved, 1u);

    // Without a main loop to take it, the request is refused and logged.
    Program refused({QUIT_REQUEST_CHILD, dir.path() + "/Other.sqlite", "--no-main-loop"}, {},
                    dir.path() + "/refused.log");
    EXPECT_EQ(refused.wait(60), 3) << refused.output();
    EXPECT_NE(refused.output().find("quit request refused"), std::string::npos);
    EXPECT_NE(refused.output().find("Quit request refused"), std::string::npos);
}

// The real program: the desktop's Quit (MPRIS) goes through the same request.
TEST_F(ProgramTest, TheDesktopsQuitEndsTheProgramThroughTheQuitRequest) {
    Program app({TUNORA_VANTRA_PROGRAM, "--headless"}, env(dir.path() + "/home"),
                dir.path() + "/app.log");
    ASSERT_TRUE(app.waitForOutput("Rating: Incrementing number of app starts")) << app.output();
    // The player's name is on the bus once the media controls have started.
    std::string name;
    for (int i = 0; i < 500 && name.empty(); ++i) {
        const std::string list = dir.path() + "/names.txt";
        const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                                "' dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                "/org/freedesktop/DBus org.freedesktop.DBus.ListNames > '" +
                                list + "' 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream in(list);
            std::string line;
            while (std::getline(in, line)) {
                auto at = line.find("org.mpris.MediaPlayer2.tunora");
                if (at != std::string::npos) name = line.substr(at, line.rfind('"') - at);
            }
        }
        if (name.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(name.empty()) << app.output();
    const std::string quit = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                             "' dbus-send --session --print-reply --dest=" + name +
                             " /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit >/dev/null 2>&1";
    EXPECT_EQ(std::system(quit.c_str()), 0);
    EXPECT_EQ(app.wait(150), 0) << app.output();
    EXPECT_NE(app.output().find("Quit requested"), std::string::npos) << app.output();
    EXPECT_NE(app.output().find("Tunora Vantra stopped."), std::string::npos);
}

}  // namespace
}  // namespace tunora::shelltest

namespace tunora::shelltest {
namespace {

// The program's top-level window on display `x` (its class is the desktop id), if mapped.
::Window findProgramWindow(Display* x) {
    ::Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(x, children[i], &hint)) {
            XWindowAttributes a{};
            XGetWindowAttributes(x, children[i], &a);
            if (hint.res_class && std::string(hint.res_class) == "tunora-vantra" &&
                a.map_state == IsViewable)
                found = children[i];
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return found;
}

template <class Done>
bool waitUntil(Done done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The window's pixels, 0xRRGGBB.
std::vector<std::uint32_t> capture(Display* x, ::Window w, int width, int height,
                                   const std::string& png = {}) {
    std::vector<std::uint32_t> out;
    XImage* img = XGetImage(x, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return out;
    ui::Image shot(width, height, 1);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const auto p = std::uint32_t(XGetPixel(img, px, py) & 0xffffff);
            out.push_back(p);
            shot.pixels()[std::size_t(py) * std::size_t(width) + std::size_t(px)] = 0xff000000u | p;
        }
    XDestroyImage(img);
    if (!png.empty())
        if (auto data = shot.pngData(); data.ok())
            std::ofstream(png, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.value().data()),
                       long(data.value().size()));
    return out;
}

}  // namespace

// The real program's window on a 1366 x 768 X screen: its class matches the desktop entry, it
// has an icon, it lies wholly on the screen, it lays out again when resized, a click there
// reaches the tab bar, and the next start opens at the size it was left at.
TEST_F(ProgramTest, TheWindowFitsTheScreenResizesAndOpensAtItsLastSize) {
    testsupport::XvfbDisplay display;
    testsupport::XvfbDisplay::Options options;
    options.width = 1366;
    options.height = 768;
    if (auto why = display.start(options); !why.empty()) GTEST_SKIP() << why;
    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_TRUE(x);
    const std::string home = dir.path() + "/home";
    auto withDisplay = env(home);
    // DISPLAY, XAUTHORITY and SDL's x11 driver in place of the dummy one.
    for (const auto& e : display.environment()) {
        const std::string key = e.substr(0, e.find('=') + 1);
        std::erase_if(withDisplay, [&](const std::string& o) { return o.rfind(key, 0) == 0; });
        withDisplay.push_back(e);
    }
    ::Window w = 0;
    {
        Program program({TUNORA_VANTRA_PROGRAM}, withDisplay, dir.path() + "/window.log");
        ASSERT_TRUE(waitUntil([&] {
            return (w = findProgramWindow(x)) != 0 || program.hasExited();
        })) << program.output();
        ASSERT_NE(w, 0u) << program.output();
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        int rx = 0, ry = 0;
        ::Window child;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        EXPECT_GE(rx, 0);
        EXPECT_GE(ry, 0);
        EXPECT_LE(rx + a.width, 1366);
        EXPECT_LE(ry + a.height, 768);
        // The window's icon.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_ICON", False), 0, 2, False,
                           AnyPropertyType, &type, &format, &items, &after, &data);
        ASSERT_EQ(items, 2u) << "no window icon";
        EXPECT_GE(reinterpret_cast<unsigned long*>(data)[0], 32u);
        XFree(data);

        XResizeWindow(x, w, 700, 600);
        XSync(x, False);
        const std::string sizeFile = home + "/config/window-size";
        ASSERT_TRUE(waitUntil([&] {
            std::ifstream in(sizeFile);
            int sw = 0, sh = 0;
            return bool(in >> sw >> sh) && sw == 700 && sh == 600;
        })) << program.output();
        // Laid out at the new size: the tab bar spans the width at the bottom. A click on
        // the last tab changes what shows.
        std::vector<std::uint32_t> before;
        ASSERT_TRUE(waitUntil([&] {
            before = capture(x, w, 700, 600);
            return !before.empty() && before[std::size_t(599 - 20) * 700 + 690] != 0;
        }));
        capture(x, w, 700, 600, dir.path() + "/program-700x600.png");
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        // Above the home-indicator inset, on the item.
        XTestFakeMotionEvent(x, -1, rx + 700 * 7 / 8, ry + 600 - 34 - 24, 0);
        XTestFakeButtonEvent(x, 1, True, 0);
        XTestFakeButtonEvent(x, 1, False, 0);
        XSync(x, False);
        EXPECT_TRUE(waitUntil([&] { return capture(x, w, 700, 600) != before; }, 20))
            << "the click on the tab changed nothing";
        const std::string shot = std::string(TEST_BINARY_DIR) + "/program-700x600-last-tab.png";
        capture(x, w, 700, 600, shot);
        program.terminate();
        EXPECT_EQ(program.wait(150), 0) << program.output();
    }
    {
        Program again({TUNORA_VANTRA_PROGRAM}, withDisplay, dir.path() + "/again.log");
        ASSERT_TRUE(waitUntil([&] { return (w = findProgramWindow(x)) != 0 || again.hasExited(); }))
            << again.output();
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        EXPECT_EQ(a.width, 700);
        EXPECT_EQ(a.height, 600);
        again.terminate();
        EXPECT_EQ(again.wait(150), 0) << again.output();
    }
    XCloseDisplay(x);
}

}  // namespace tunora::shelltest
