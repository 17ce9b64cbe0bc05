// A station whose description is one word of 200,000 characters (a pasted blob, no space in
// it) in the real program: its page shows the description and expands it, and the program
// keeps answering; laid out a line at a time, that word held the window for minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;
using testsupport::visible;

// The development backend's fixtures with the station's description replaced by `text`.
std::string fixturesWithDescription(const testsupport::TempDir& dir, const std::string& station,
                                    const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path copy = dir.file("fixtures");
    fs::copy(DEV_BACKEND_FIXTURES, copy, fs::copy_options::recursive);
    const fs::path stations = copy / "catalogue" / "stations.jsonl";
    std::ifstream in(stations);
    std::stringstream out;
    std::string line;
    const std::string id = "{\"id\":\"" + station + "\"";
    const std::string key = "\"description\":\"";
    while (std::getline(in, line)) {
        if (line.rfind(id, 0) == 0) {
            const auto from = line.find(key);
            if (from != std::string::npos) {
                const auto start = from + key.size();
                auto end = start;
                while (end < line.size() && !(line[end] == '"' && line[end - 1] != '\\')) ++end;
                line.replace(start, end - start, text);
            }
        }
        out << line << "\n";
    }
    in.close();
    std::ofstream(stations, std::ios::trunc) << out.str();
    return copy.string();
}

TEST(LongDescriptionProgramTest, AStationDescribedByOneHugeWordShowsItsPageAndExpandsIt) {
    testsupport::TempDir dir;
    std::string word = "Anfang";
    while (word.size() < 200000) word += "abcdefghijklmnopqrstuvwxyz0123456789";
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.backendArgs = {"--fixtures", fixturesWithDescription(dir, "radio-abendwind", word)};
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.args = {"https://www.tunora.de/s/radio-abendwind"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);

    auto described = [](const Views& views) {
        auto title = visible(views, "ExpandableInfoViewController.titleLabel");
        auto text = visible(views, "ExpandableInfoViewController.descriptionLabel");
        return title && title->label == "Radio Abendwind" && text &&
               (text->label + text->value).find("Anfangabcdef") != std::string::npos;
    };
    ASSERT_TRUE(program.waitUntil(described, 60)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    const auto collapsed =
        visible(program.views(), "ExpandableInfoViewController.descriptionLabel");
    ASSERT_TRUE(collapsed);

    // Expanded, the description takes many lines (the laid-out start of the word), within the
    // page's width; the program still answers.
    auto box = program.findByIdentifier("ExpandableInfoViewController.descriptionLabel");
    ASSERT_TRUE(box);
    ASSERT_TRUE(program.tap(*box));
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto text = visible(views, "ExpandableInfoViewController.descriptionLabel");
            return text && text->height > collapsed->height * 4 && text->width <= 390;
        },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
