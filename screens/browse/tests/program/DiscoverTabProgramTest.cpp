// The radio tab's discover page in the real program against the development backend: its
// dynamic groups (the backend's recommended lists, the remote configuration's highlights)
// as carousels with rows, and the fixed modules below them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

testsupport::ProgramUnderTest::Options discoverTabProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

bool discoverTabProgramTestLabelled(const std::vector<testsupport::ViewInfo>& views,
                                    const std::string& label) {
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0) return true;
    return false;
}

TEST(DiscoverTabProgramTest, RadioTabShowsTheDiscoverGroupsFromTheBackend) {
    testsupport::ProgramUnderTest program(discoverTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::optional<testsupport::ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Radio") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*tab));

    // The recommendations group: one carousel per list the backend recommends, titled by
    // the list's marketing name, with the list's stations as its cards; the sponsored
    // station above them and the top 100 below.
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        return discoverTabProgramTestLabelled(views, "80er-Hits") &&
               discoverTabProgramTestLabelled(views, "Nachrichten") &&
               discoverTabProgramTestLabelled(views, "Welle Wolkenlos 80er") &&
               discoverTabProgramTestLabelled(views, "Radio Eichenwelle News") &&
               discoverTabProgramTestLabelled(views, "Radio Abendwind");
    })) <<
        [&] {
            std::string seen;
            for (const auto& v : program.views())
                if (!v.label.empty()) seen += v.className + ":" + v.label + "\n";
            return seen;
        }();
    bool recommendations = false;
    for (const auto& p : program.requestedPaths())
        recommendations =
            recommendations || p.find("stations/recommendations") != std::string::npos;
    EXPECT_TRUE(recommendations) << program.requestLog().description();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/DiscoverTabProgramTest-radio.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// The podcast tab: its discover page with the recommended podcast lists as carousels; a
// card opens the podcast's page.
TEST(DiscoverTabProgramTest, PodcastTabShowsItsRecommendationsAndACardOpensItsPodcast) {
    testsupport::ProgramUnderTest program(discoverTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::optional<testsupport::ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Podcasts") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*tab));

    auto seen = [&] {
        std::string out;
        for (const auto& v : program.views())
            if (!v.label.empty()) out += v.className + ":" + v.label + "\n";
        return out;
    };
    // The recommendations group: the remote configuration's default interest lists, tag
    // searches titled by their marketing names and filled with the backend's podcasts.
    EXPECT_TRUE(program.waitUntil(
        [](const std::vector<testsupport::ViewInfo>& views) {
            return discoverTabProgramTestLabelled(views, "Wahre Verbrechen") &&
                   discoverTabProgramTestLabelled(views, "Zum Lachen") &&
                   discoverTabProgramTestLabelled(views, "Lachnummer – Welle Waldhorn");
        },
        60))
        << seen();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/DiscoverTabProgramTest-podcasts.png"));

    // A card of the first carousel on screen opens that podcast's page. The group may be
    // built again as late answers arrive (slow under load), so the card's logo is touched once
    // it has held its place, and touched again if the touch found the page moved.
    std::string name;
    auto cardLogo = [&](const std::vector<testsupport::ViewInfo>& views)
        -> std::optional<testsupport::ViewInfo> {
        std::optional<testsupport::ViewInfo> card;
        for (const auto& v : views)
            if (v.className == "StationCarouselCell" && !v.hidden && v.y > 150 && v.x >= 0 &&
                v.x + v.width <= 390 && v.y + v.height < 700) {
                card = v;
                break;
            }
        if (!card) return std::nullopt;
        name = card->label.substr(card->label.find(' ') + 1);  // "Play <name>"
        for (const auto& v : views)
            if (v.className == "ImageView" && v.label == "Details of " + name &&
                std::abs(v.x - card->x) < 1)
                return v;
        return std::nullopt;
    };
    const auto pageOpen = [&](const std::vector<testsupport::ViewInfo>& views) {
        // The podcast's page names it in full, outside any carousel card.
        for (const auto& v : views)
            if (v.className == "Label" && v.label == name && v.width > 200 && v.x >= 0 &&
                v.x + v.width <= 391 && !v.hidden)
                return true;
        return false;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        const auto logo = program.waitUntilSettled(cardLogo);
        ASSERT_TRUE(logo) << seen();
        ASSERT_TRUE(program.tap(*logo));
        opened = program.waitUntil(pageOpen, 20);
    }
    EXPECT_TRUE(opened) << seen();
    ASSERT_TRUE(program.waitUntilIdle());
    program.screenshot(std::string(TEST_BINARY_DIR) + "/DiscoverTabProgramTest-podcast-page.png");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// The mouse wheel turned over a carousel scrolls the discover page, as it does beside one.
TEST(DiscoverTabProgramTest, TheWheelOverACarouselScrollsThePage) {
    testsupport::ProgramUnderTest program(discoverTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    auto header = [](const std::vector<testsupport::ViewInfo>& views)
        -> std::optional<testsupport::ViewInfo> {
        for (const auto& v : views)
            if (v.label == "80er-Hits" && !v.hidden && v.width > 0) return v;
        return std::nullopt;
    };
    auto before = program.waitUntilSettled(header);
    ASSERT_TRUE(before) << program.output();
    std::optional<testsupport::ViewInfo> carousel;
    for (const auto& v : program.views())
        if (v.className == "CarouselView" || v.label == "Station carousel")
            if (v.y > before->y && (!carousel || v.y < carousel->y)) carousel = v;
    ASSERT_TRUE(carousel) << testsupport::describeWindow(program.views(), 0);
    ASSERT_TRUE(program.scroll(*carousel, 3));
    EXPECT_TRUE(program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& views) {
            auto now = header(views);
            return !now || now->y < before->y - 20;
        },
        10))
        << "the page stayed where it was under the wheel";
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
