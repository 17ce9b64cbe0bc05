// The my-stuff tab in the real program against the development backend: a station made a
// favourite on its page appears on My radio, also after a restart; with no favourites the
// call to action's "Discover" opens the radio tab's discover page.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testsupport/ProgramUnderTest.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;

testsupport::ProgramUnderTest::Options myStuffProgramTestOptions(
    std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    for (auto& e : env) options.env.push_back(std::move(e));
    options.args = std::move(args);
    return options;
}

using testsupport::visible;

// A visible label inside the visible view `id`.
bool labelIn(const Views& views, const std::string& id, const std::string& label) {
    auto box = visible(views, id);
    if (!box) return false;
    for (const auto& v : views)
        if (!v.hidden && v.label == label && v.width > 0 && v.midY() >= box->y &&
            v.midY() <= box->y + box->height && v.midX() >= box->x &&
            v.midX() <= box->x + box->width)
            return true;
    return false;
}

std::string seen(testsupport::ProgramUnderTest& program) {
    std::string out;
    for (const auto& v : program.views())
        if (!v.label.empty() || !v.identifier.empty())
            out += v.className + ":" + v.identifier + ":" + v.label +
                   (v.hidden ? " (hidden)" : "") + "\n";
    return out;
}

bool tapTab(testsupport::ProgramUnderTest& program, const std::string& title) {
    std::optional<testsupport::ViewInfo> tab;
    if (!program.waitUntil([&](const Views& views) {
            for (const auto& v : views)
                if (v.className == "TabBarButton" && v.label == title) tab = v;
            return tab.has_value();
        }))
        return false;
    return program.tap(*tab);
}

constexpr const char* kFavorites = "MyRadioVC.favoriteStationsContainer";
constexpr const char* kCallToAction = "MyRadioVC.discoverRadioContainer";

TEST(MyStuffProgramTest, AStationMadeAFavouriteOnItsPageIsOnMyRadioAlsoAfterARestart) {
    // A folder of its own: two runs at once do not share the kept home.
    struct Folder {
        std::string path;
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    } folder;
    char pattern[] = "/tmp/mystuff-program-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    folder.path = pattern;
    const std::string kept = folder.path + "/home";
    {
        testsupport::ProgramUnderTest program(
            myStuffProgramTestOptions({"https://www.tunora.de/s/radio-abendwind"}));
        TESTSUPPORT_START_PROGRAM(program);
        ASSERT_TRUE(program.waitUntil(
            [](const Views& views) {
                return visible(views, "StationDetailsVC.favBtn").has_value();
            },
            60))
            << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
        // The page may still be filling in from the backend: a touch it missed is repeated.
        bool favourite = false;
        for (int attempt = 0; attempt < 3 && !favourite; ++attempt) {
            auto fav = program.findByIdentifier("StationDetailsVC.favBtn");
            ASSERT_TRUE(fav);
            if (fav->hasTraits(1ull << 3)) break;
            ASSERT_TRUE(program.tap(*fav));
            favourite = program.waitUntil(
                [](const Views& views) {
                    auto f = visible(views, "StationDetailsVC.favBtn");
                    return f && f->hasTraits(1ull << 3);
                },
                15);
            ASSERT_TRUE(program.waitUntilIdle());
        }
        ASSERT_TRUE(favourite) << program.output();
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
        EXPECT_TRUE(program.waitUntil(
            [](const Views& views) {
                return labelIn(views, kFavorites, "Radio Abendwind") &&
                       !visible(views, kCallToAction);
            },
            60))
            << seen(program);
        ASSERT_TRUE(program.waitUntilIdle());
        EXPECT_TRUE(
            program.screenshot(std::string(TEST_BINARY_DIR) + "/MyStuffProgramTest-myradio.png"));
        EXPECT_EQ(program.stop(), 0) << program.output();
        std::filesystem::copy(program.home(), kept, std::filesystem::copy_options::recursive);
    }
    {
        testsupport::ProgramUnderTest program(
            myStuffProgramTestOptions({}, {"TUNORA_HOME=" + kept}));
        TESTSUPPORT_START_PROGRAM(program);
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
        EXPECT_TRUE(program.waitUntil(
            [](const Views& views) { return labelIn(views, kFavorites, "Radio Abendwind"); }, 60))
            << seen(program);
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
}

TEST(MyStuffProgramTest, DiscoverOnTheEmptyPagesOpensTheRadioAndPodcastTabs) {
    testsupport::ProgramUnderTest program(myStuffProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) { return labelIn(views, kCallToAction, "Discover"); }, 60))
        << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/MyStuffProgramTest-empty.png"));
    std::optional<testsupport::ViewInfo> discover;
    auto box = program.findByIdentifier(kCallToAction);
    ASSERT_TRUE(box);
    for (const auto& v : program.views())
        if (!v.hidden && v.label == "Discover" && v.midY() >= box->y &&
            v.midY() <= box->y + box->height)
            discover = v;
    ASSERT_TRUE(discover);
    ASSERT_TRUE(program.tap(*discover));
    // The radio tab's discover page with the backend's recommended lists.
    EXPECT_TRUE(program.waitUntil(
        [](const Views& views) {
            for (const auto& v : views)
                if (v.label == "80er-Hits" && !v.hidden && v.width > 0) return true;
            return false;
        },
        60))
        << seen(program);

    // My podcasts by its segment: its call to action opens the podcast tab.
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff")) << seen(program);
    std::optional<testsupport::ViewInfo> segment;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            for (const auto& v : views)
                if (!v.hidden && v.label == "Your podcasts" && v.width > 0) segment = v;
            return segment.has_value();
        },
        30))
        << seen(program);
    ASSERT_TRUE(program.tap(*segment));
    constexpr const char* kPodcastCallToAction = "MyPodcastVC.discoverActionModuleContainer";
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            auto box = visible(views, kPodcastCallToAction);
            return box && box->x >= 0 && box->x < 100 &&
                   labelIn(views, kPodcastCallToAction, "Discover");
        },
        30))
        << seen(program);
    ASSERT_TRUE(program.waitUntilIdle());
    box = program.findByIdentifier(kPodcastCallToAction);
    ASSERT_TRUE(box);
    discover.reset();
    for (const auto& v : program.views())
        if (!v.hidden && v.label == "Discover" && v.midY() >= box->y &&
            v.midY() <= box->y + box->height && v.midX() >= box->x &&
            v.midX() <= box->x + box->width)
            discover = v;
    ASSERT_TRUE(discover);
    ASSERT_TRUE(program.tap(*discover));
    EXPECT_TRUE(program.waitUntil(
        [](const Views& views) {
            for (const auto& v : views)
                if (v.className == "TabBarButton" && v.label == "Podcasts" &&
                    v.hasTraits(1ull << 3))
                    return true;
            return false;
        },
        30))
        << seen(program);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
