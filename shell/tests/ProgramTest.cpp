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
#include "testsupport/PrivateBus.h"
#include "testsupport/TempDir.h"
#include "ui/Image.h"

namespace tunora::shelltest {
namespace {

namespace fs = std::filesystem;

// A started program with its output in a file.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& output) {
        output_ = output;
        // Everything the child needs is made before the fork: between fork and exec only
        // async-signal-safe calls are allowed in a process with threads.
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& o : env)
                if (o.substr(0, o.find('=')) == key) replaced = true;
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> envp, argv;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = args;
        for (auto& a : argCopy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fd);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string output() const {
        std::ifstream in(output_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Waits (bounded) until the output holds `text`.
    bool waitForOutput(const std::string& text, double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            if (hasExited()) return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool hasExited() {
        if (exited_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exited_;
    }
    // Waits (bounded) for the exit; the exit code, or -1 when it did not end.
    int wait(double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (hasExited()) return code_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void terminate() { ::kill(pid_, SIGTERM); }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::string output_;
};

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

    Program second({TUNORA_VANTRA_PROGRAM, "--headless",
                    "https://www.tunora.de/s/radio-abendwind?autoplay"},
                   env(dir.path() + "/second"), dir.path() + "/second.log");
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(second.output().find("Handed over to the running Tunora Vantra."), std::string::npos);

    ASSERT_TRUE(first.waitForOutput("Show station radio-abendwind type 0")) << first.output();
    EXPECT_TRUE(first.waitForOutput("Setting streamPlayingStatus: Notification radio-abendwind 2"))
        << first.output();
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
