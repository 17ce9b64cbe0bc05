// The widget process renders a timeline from what the application wrote to the app group.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "extension/WidgetHost.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TempDir.h"
#include "ui/Image.h"

// POSIX provides this variable but leaves its declaration to the program.
extern char** environ;

namespace {

// Runs the widget program with its data below `home`; the exit status, or -1 when it did
// not end within the deadline.
int runWidgetProcess(const std::string& home) {
    // The child gets the test's folder as its home and SDL's dummy driver, which needs no display.
    std::vector<std::string> env = {"TUNORA_HOME=" + home, "SDL_VIDEODRIVER=dummy"};
    for (char** e = environ; *e; ++e) {
        // strncmp gives 0 on a match, so an entry is kept only when it starts with none of the
        // three prefixes; the numbers are the prefix lengths. An inherited home would compete with
        // the one set above, and XDG folders or the session bus would tie the child to the user's
        // desktop.
        if (std::strncmp(*e, "TUNORA_HOME=", 12) && std::strncmp(*e, "XDG_", 4) &&
            std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25))
            env.emplace_back(*e);
    }
    // The pointers are taken only once env is complete, since a growing vector moves its strings.
    // The null at the end closes the list for posix_spawn.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TUNORA_WIDGET_PROGRAM;
    std::string a1 = "--headless", a2 = "--exit-when-rendered";
    char* argv[] = {program.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child still runs, so the condition polls without
    // blocking the main loop. The call that returns the pid also reaps the child and fills status.
    const bool ended = foundation::RunLoop::main().runUntil(
        [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60);
    // A child past the deadline is killed and then waited for, so that no zombie remains.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    // A child ended by a signal has no exit status and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The share of pixels whose colour differs visibly.
double differingShare(const ui::Image& a, const ui::Image& b) {
    // Images of unequal size count as wholly different, which also keeps the loops below inside
    // both images.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 1;
    long differing = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The four channel differences are added up: 0.03 in each makes 0.12 and counts, 0.02
            // in each makes 0.08 and does not.
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) +
                    std::abs(p.a - q.a) >
                0.1)
                ++differing;
        }
    }
    return double(differing) / (a.pixelWidth() * a.pixelHeight());
}

}  // namespace

TEST(WidgetProcessTest, RendersTheTimelineFromWhatTheApplicationWroteToTheAppGroup) {
    testsupport::TempDir dir;
    foundation::paths::setRootForTesting(dir.path());
    {
        // This object is gone at the end of the block, before the child starts on the same folder.
        foundation::UserDefaults suite(
            "group.tunora.shared",
            foundation::paths::containerForApplicationGroup("group.tunora.shared") +
                "/Preferences/group.tunora.shared.plist");
        suite.setObject(
            foundation::Value::dictionary(
                {{"id", foundation::Value("radioone")},
                 {"isRadio", foundation::Value(true)},
                 {"baseWebURL", foundation::Value("https://www.tunora.de/")},
                 {"parentId", foundation::Value("radioone")},
                 {"name", foundation::Value("Radio One")},
                 {"title", foundation::Value("Morning Show with Anna")},
                 {"contentDescription", foundation::Value("")},
                 {"duration", foundation::Value("")},
                 {"lastPlayed",
                  foundation::Value(foundation::Date::fromTimeIntervalSince1970(1.7e9))},
                 {"lastPlayedPosition", foundation::Value(0LL)}}),
            "playableMetaDataForHomeWidget");
        // With this flag set the provider takes the stored title and makes no request, so the test
        // needs no network.
        suite.setBool(true, "AppProvidedTitle");
    }
    ASSERT_EQ(runWidgetProcess(dir.path()), 0);
    const extension::WidgetInfo small{"TuWidget", extension::WidgetFamily::systemSmall};
    // The path follows from the root set above, the same folder the child received as its home.
    const auto rendered = extension::WidgetHost::renderedWidgetPath(small);
    ASSERT_TRUE(std::filesystem::exists(rendered));

    // Kept for review beside the test program (and to become the reference when it changes).
    std::filesystem::copy_file(rendered, std::string(TEST_BINARY_DIR) + "/TuWidget-systemSmall.png",
                               std::filesystem::copy_options::overwrite_existing);
    // The copy was made before any comparison, so the new picture is at hand even when the
    // reference is missing or differs.
    auto image = ui::Image::fromFile(rendered);
    auto reference =
        ui::Image::fromFile(std::string(TEST_FIXTURES_DIR) + "/TuWidget-systemSmall.png");
    ASSERT_TRUE(image.ok());
    ASSERT_TRUE(reference.ok()) << "reference missing; the rendering is at " << rendered;
    // The small widget is 170 points wide and drawn at double scale.
    EXPECT_EQ((*image)->pixelWidth(), 340);
    // In a picture of 340 by 340 pixels, fewer than 1156 of the 115600 may differ.
    EXPECT_LT(differingShare(**image, **reference), 0.01);
    foundation::paths::setRootForTesting({});
}
