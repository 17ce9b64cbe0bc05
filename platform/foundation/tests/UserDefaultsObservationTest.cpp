// Per-key observation of user defaults: writes of this process, and of a second process
// sharing the suite's file (this test program started again as that process).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TempDir.h"

extern char** environ;

using foundation::RunLoop;
using foundation::UserDefaults;
using foundation::Value;

namespace {

constexpr const char* kChildFile = "TUNORA_DEFAULTS_CHILD_FILE";
constexpr const char* kChildTask = "TUNORA_DEFAULTS_CHILD_TASK";

struct Change {
    Value oldValue, newValue;
};

// Runs this program again with only the child test selected; waits for it to exit.
int runChild(const std::string& file, const std::string& task) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildFile) + "=" + file);
    env.push_back(std::string(kChildTask) + "=" + task);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=UserDefaultsChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The second process: writes what it is told to the shared file, then exits.
TEST(UserDefaultsChild, WritesWhenStartedAsTheSecondProcess) {
    const char* file = std::getenv(kChildFile);
    const char* task = std::getenv(kChildTask);
    if (!file || !task) GTEST_SKIP() << "only runs as the second process";
    UserDefaults defaults("group.test", file);
    const std::string t = task;
    if (t == "set") defaults.setObject(Value("from the widget"), "AppProvidedTitle");
    // Changes set just before the process ends, by an orderly shutdown without exit
    // handlers, or by returning from main; the defaults are never destroyed (as the
    // standard ones are not).
    if (t == "coalesced-shutdown" || t == "coalesced-exit") {
        auto* coalesced = new UserDefaults("coalesced", file, UserDefaults::Writes::Coalesced);
        coalesced->setObject(Value(t), "lastWords");
        coalesced->removeObjectForKey("gone");
        if (t == "coalesced-shutdown") {
            foundation::Shutdown::run(RunLoop::main());
            std::fflush(nullptr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
    }
    if (t == "increment") {
        for (int i = 0; i < 50; ++i) {
            defaults.updateValueForKey("counter",
                                       [](const Value& v) { return Value(v.integerValue() + 1); });
        }
    }
}

TEST(UserDefaultsObservation, OwnWritesReportOldAndNewValuesAtOnce) {
    testsupport::TempDir dir;
    UserDefaults defaults("test", dir.file("d.plist"));
    defaults.registerDefaults(Value::dictionary({{"TNRVolume", 0.5}}));
    std::vector<Change> changes;
    auto token = defaults.addObserverForKey("TNRVolume", [&](const Value& o, const Value& n) {
        changes.push_back({o, n});
    });
    defaults.setDouble(0.8, "TNRVolume");
    defaults.setDouble(0.8, "TNRVolume");  // unchanged: nothing
    defaults.setObject(Value("x"), "other");
    defaults.removeObjectForKey("TNRVolume");  // back to the registered default
    defaults.registerDefaults(Value::dictionary({{"TNRVolume", 0.25}}));
    defaults.removeObserver(token);
    defaults.setDouble(0.9, "TNRVolume");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].oldValue, Value(0.5));
    EXPECT_EQ(changes[0].newValue, Value(0.8));
    EXPECT_EQ(changes[1].oldValue, Value(0.8));
    EXPECT_EQ(changes[1].newValue, Value(0.5));
    EXPECT_EQ(changes[2].oldValue, Value(0.5));
    EXPECT_EQ(changes[2].newValue, Value(0.25));
}

TEST(UserDefaultsObservation, ChangeOfASecondProcessArrivesWithOldAndNewValue) {
    RunLoop::main();
    testsupport::TempDir dir;
    const std::string file = dir.file("Preferences/group.test.plist");
    UserDefaults defaults("group.test", file);
    defaults.setObject(Value("from the app"), "AppProvidedTitle");
    std::vector<Change> changes;
    std::vector<Change> others;
    defaults.addObserverForKey("AppProvidedTitle", [&](const Value& o, const Value& n) {
        changes.push_back({o, n});
    });
    defaults.addObserverForKey("unrelated", [&](const Value& o, const Value& n) {
        others.push_back({o, n});
    });

    ASSERT_EQ(runChild(file, "set"), 0);
    // No read needed: the watch of the file brings the change to the main loop.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !changes.empty(); }, 10.0));
    EXPECT_EQ(changes[0].oldValue, Value("from the app"));
    EXPECT_EQ(changes[0].newValue, Value("from the widget"));
    EXPECT_TRUE(others.empty());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(changes.size(), 1u);
}

TEST(UserDefaultsObservation, ReadModifyWriteUnderTheFileLockLosesNoUpdate) {
    testsupport::TempDir dir;
    const std::string file = dir.file("counter.plist");
    UserDefaults defaults("group.test", file);
    const auto increment = [](const Value& v) { return Value(v.integerValue() + 1); };
    // Two processes increment the same key at once.
    std::thread child([&] { EXPECT_EQ(runChild(file, "increment"), 0); });
    for (int i = 0; i < 50; ++i) defaults.updateValueForKey("counter", increment);
    child.join();
    defaults.synchronize();
    EXPECT_EQ(defaults.integerForKey("counter"), 100);
    // Null removes the key.
    EXPECT_TRUE(
        defaults.updateValueForKey("counter", [](const Value&) { return Value(); }).isNull());
    EXPECT_TRUE(defaults.objectForKey("counter").isNull());
}

TEST(UserDefaultsObservation, CoalescedChangesAreWrittenAtTheProcesssEnd) {
    for (const char* task : {"coalesced-shutdown", "coalesced-exit"}) {
        SCOPED_TRACE(task);
        testsupport::TempDir dir;
        const std::string file = dir.file("coalesced.plist");
        {
            UserDefaults before("coalesced", file);
            before.setObject(Value("kept"), "earlier");
            before.setObject(Value("removed"), "gone");
        }
        ASSERT_EQ(runChild(file, task), 0);
        auto written = foundation::plist::readFile(file);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->value["lastWords"], Value(task));
        EXPECT_EQ(written->value["earlier"], Value("kept"));
        EXPECT_FALSE(written->value.contains("gone"));
    }
}
