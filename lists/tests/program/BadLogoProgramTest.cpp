// Logos come from outside servers. With every image of the development backend a damaged GIF
// (the 27-byte file that once ended the program), the real program shows the radio tab's
// lists with their placeholders, logs the bad file, and ends in order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

namespace fs = std::filesystem;

// A GIF whose first frame has no size.
const std::string kDamagedGif(
    "GIF87a\x01\x00\x01\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x02\x02\x4c\x01",
    27);

// The backend's fixtures with each image replaced by the damaged GIF (served under the
// images' own names: the program tells formats by content).
class DamagedImageFixtures {
public:
    DamagedImageFixtures() {
        char tmpl[] = "/tmp/tnr-bad-logo-fixtures-XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (const auto& entry : fs::directory_iterator(DEV_BACKEND_FIXTURES))
            if (entry.path().filename() != "images")
                fs::create_symlink(entry.path(), dir_ / entry.path().filename());
        fs::create_directory(dir_ / "images");
        for (const auto& entry :
             fs::directory_iterator(fs::path(DEV_BACKEND_FIXTURES) / "images")) {
            std::ofstream(dir_ / "images" / entry.path().filename(), std::ios::binary)
                << kDamagedGif;
            ++images_;
        }
    }
    ~DamagedImageFixtures() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path() const { return dir_.string(); }
    int images() const { return images_; }

private:
    fs::path dir_;
    int images_ = 0;
};

TEST(BadLogoProgramTest, DamagedLogosLeavePlaceholdersAndTheProgramRunning) {
    DamagedImageFixtures fixtures;
    ASSERT_GT(fixtures.images(), 0);
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.backendArgs = {"--fixtures", fixtures.path()};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();

    // The radio tab's lists ask for their stations' logos; each arrives damaged.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            for (const auto& path : program.requestedPaths())
                if (path.rfind("/images/", 0) == 0) return true;
            return false;
        },
        120))
        << program.output();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return program.output().find("Image not decoded") != std::string::npos; }, 60))
        << program.output();
    // Still answering, with station cards on the page.
    ASSERT_TRUE(program.waitUntil(
        [](const std::vector<testsupport::ViewInfo>& views) {
            for (const auto& v : views)
                if (!v.hidden && v.width > 0 && v.label.rfind("Details of ", 0) == 0) return true;
            return false;
        },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
