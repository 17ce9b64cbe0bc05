// The program tests' children (the program, the development backend, the display) end with the
// test program that started them, also when it dies without its destructors (a crash, a
// sanitizer's abort): left running, each one loaded every later run on the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

// Whether `pid` still runs (a zombie waiting for its reaper has ended).
bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return stat >> pidText >> name >> state && state != "Z" && state != "X";
}

TEST(ChildProcessTest, AChildEndsWithTheTestProgramThatDiedWithoutEndingIt) {
    testsupport::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string pidFile = dir.file("child.pid");
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        testsupport::ChildProcess child({"/bin/sleep", "600"}, {}, dir.file("child.log"));
        std::ofstream(pidFile) << child.pid() << "\n";
        ::_exit(0);  // as a crash ends it: no destructor stops the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);
    const bool ended = testsupport::waitFor([&] { return !runs(child); }, 10);
    if (!ended) ::kill(child, SIGKILL);
    EXPECT_TRUE(ended);
}

}  // namespace
