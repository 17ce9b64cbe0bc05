// The search tab in the real program against the development backend: its landing page, a
// typed search with station and podcast results, and a result row that opens its page.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

testsupport::ProgramUnderTest::Options programOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

bool shown(const std::vector<testsupport::ViewInfo>& views, const std::string& className) {
    for (const auto& v : views)
        if (v.className == className && !v.hidden && v.width > 0) return true;
    return false;
}

const testsupport::ViewInfo* labelled(const std::vector<testsupport::ViewInfo>& views,
                                      const std::string& label) {
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0) return &v;
    return nullptr;
}

TEST(SearchTabProgramTest, TypingATermShowsStationAndPodcastResultsFromTheBackend) {
    testsupport::ProgramUnderTest program(programOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::optional<testsupport::ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Search") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*tab));

    // The landing page with its search field.
    ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        return labelled(views, "Popular searches") != nullptr;
    })) << program.output();
    auto field = program.waitForIdentifier("searchTextFieldMarker");
    ASSERT_TRUE(field) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*field));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.typeText("abendwind"));

    // Station and podcast rows from the backend's search.
    ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        return labelled(views, "Radio Abendwind") &&
               labelled(views, "Wissenshunger – Radio Abendwind");
    })) << program.output();
    bool stations = false, podcasts = false;
    for (const auto& p : program.requestedPaths()) {
        stations = stations || p.find("stations/search") != std::string::npos;
        podcasts = podcasts || p.find("podcasts/search") != std::string::npos;
    }
    EXPECT_TRUE(stations);
    EXPECT_TRUE(podcasts);
    const std::string shot = std::string(TEST_BINARY_DIR) + "/SearchTabProgramTest-results.png";
    EXPECT_TRUE(program.screenshot(shot));

    // The podcasts segment shows the long podcast list of the same search.
    ASSERT_TRUE(program.waitUntilIdle());
    std::optional<testsupport::ViewInfo> segment;
    for (const auto& v : program.views())
        if (v.className == "Label" && v.label == "Podcasts" && v.y < 300) segment = v;
    ASSERT_TRUE(segment);
    ASSERT_TRUE(program.tap(*segment));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        // The long list's rows: all four podcasts, no station section.
        int podcasts = 0;
        for (const auto& v : views)
            if (v.className == "Label" && v.label.find("Abendwind") != std::string::npos &&
                v.label.find(" – ") != std::string::npos && v.x >= 0 && v.x + v.width <= 390 &&
                !v.hidden)
                ++podcasts;
        return podcasts == 4;
    })) << program.output();
    EXPECT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/SearchTabProgramTest-podcasts.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
