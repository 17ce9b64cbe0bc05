// The radio tab's discover page in the real program against the development backend: its
// dynamic groups (the backend's recommended lists, the remote configuration's highlights)
// as carousels with rows, and the fixed modules below them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"
#include "ui/Image.h"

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

// The backend's request targets that contain every one of `parts`.
std::size_t discoverTabProgramTestAsked(testsupport::ProgramUnderTest& program,
                                        std::initializer_list<const char*> parts,
                                        const char* without = nullptr) {
    std::size_t n = 0;
    const auto log = program.requestLog();
    for (std::size_t i = 0; i < log.count(); ++i) {
        const std::string target = log[i]["target"].stringValue();
        bool all = true;
        for (const char* p : parts) all = all && target.find(p) != std::string::npos;
        if (without && target.find(without) != std::string::npos) all = false;
        n += all;
    }
    return n;
}

// Sweeps the radio page down and back up (three times at most) until `done` holds for the
// views on screen: modules fill in as their answers arrive, later under load, and push what
// is below them further down.
bool discoverSweepUntil(testsupport::ProgramUnderTest& program,
                        const std::function<bool(const std::vector<testsupport::ViewInfo>&)>& done) {
    std::optional<testsupport::ViewInfo> page;
    for (const auto& v : program.views())
        if (v.identifier == "RadioDiscoverVC" || v.className == "RadioDiscoverVC") page = v;
    testsupport::ViewInfo at;
    at.x = 20, at.y = 300, at.width = 40, at.height = 40;
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (int step = 0; step < 40; ++step) {
            program.waitUntilIdle();
            if (done(program.views())) return true;
            program.scroll(page.value_or(at), 3);
        }
        for (int step = 0; step < 15; ++step) program.scroll(page.value_or(at), -10);
    }
    return done(program.views());
}

// The radio page's two banners: both units are asked of the backend's ad server when the
// page shows, and the creative that comes is shown (its impression is reported).
TEST(DiscoverTabProgramTest, TheRadioPageRequestsItsTwoBannersAndShowsTheCreative) {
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
    EXPECT_TRUE(program.waitUntil(
        [&](const auto&) {
            return discoverTabProgramTestAsked(program, {"/ads/banner", "Discover_Radio_MREC"},
                                               "_BTF") > 0 &&
                   discoverTabProgramTestAsked(program,
                                               {"/ads/banner", "Discover_Radio_MREC_BTF"}) > 0;
        },
        60))
        << program.requestLog().description();
    EXPECT_TRUE(program.waitUntil(
        [&](const auto&) { return discoverTabProgramTestAsked(program, {"/ads/impression"}) > 0; },
        60))
        << program.requestLog().description();
    // The upper banner stands below the first lists, which may have pushed it off the screen
    // by the time it shows: the page is scrolled to it as a person would.
    EXPECT_TRUE(discoverSweepUntil(program, [](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "AdManagerBannerView" && !v.hidden && v.width == 300 &&
                v.height == 250)
                return true;
        return false;
    })) << testsupport::describeWindow(program.views(), 0) << program.output();
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) +
                                   "/DiscoverTabProgramTest-radio-banners.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// With the consent platform on, the radio page's banners wait for the listener's answer; the
// consent given reloads both, with the page staying where it is.
TEST(DiscoverTabProgramTest, AConsentGivenOnTheRadioPageLoadsBothItsBanners) {
    auto options = discoverTabProgramTestOptions();
    options.backendArgs = {"--remote-config", "cmp_active=true"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    auto accept = program.waitUntilSettled([](const std::vector<testsupport::ViewInfo>& views)
                                               -> std::optional<testsupport::ViewInfo> {
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if (it->className == "Button" && it->label == "Alle akzeptieren" && !it->hidden &&
                it->width > 0)
                return *it;
        return std::nullopt;
    });
    ASSERT_TRUE(accept) << program.output();
    // The radio page is behind the consent layer: shown, its banners not asked for.
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == "Station carousel" && !v.hidden && v.width > 0) return true;
        return false;
    })) << testsupport::describeWindow(program.views(), 0);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    EXPECT_EQ(discoverTabProgramTestAsked(program, {"/ads/banner"}), 0u)
        << program.requestLog().description();
    ASSERT_TRUE(program.tap(*accept));
    EXPECT_TRUE(program.waitUntil(
        [&](const auto&) {
            return discoverTabProgramTestAsked(program, {"/ads/banner", "Discover_Radio_MREC"},
                                               "_BTF") > 0 &&
                   discoverTabProgramTestAsked(program,
                                               {"/ads/banner", "Discover_Radio_MREC_BTF"}) > 0;
        },
        60))
        << program.requestLog().description();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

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

namespace {

// The labels the radio tab's discover page shows from top to bottom, scrolled by the wheel.
std::set<std::string> discoverLabelsScrolledThrough(testsupport::ProgramUnderTest& program,
                                                    const std::set<std::string>& wanted) {
    std::set<std::string> seen;
    discoverSweepUntil(program, [&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (!v.hidden && v.width > 0 && v.x >= 0 && v.x < 390 && v.y >= 0 && v.y < 760 &&
                wanted.count(v.label))
                seen.insert(v.label);
        return seen.size() == wanted.size();
    });
    return seen;
}

// Every module of the radio discover page is filled on a first start with a fresh data
// folder and again after a restart on that folder: the tiles of topics, genres and cities,
// the tables of countries and languages, and the recommended lists.
TEST(DiscoverTabProgramTest, EveryModuleIsFilledOnAFirstStartAndAfterARestart) {
    const std::set<std::string> wanted{"Rock",    "Hamburg",   "Österreich",
                                       "English", "80er-Hits", "Aus Berlin"};
    // The first run's data folder, kept for the second (the helper removes its own).
    char pattern[] = "/tmp/discover-program-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    struct Kept {
        std::string path;
        ~Kept() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } kept{pattern};
    std::string home;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "after a restart");
        auto options = discoverTabProgramTestOptions();
        options.home = home;
        testsupport::ProgramUnderTest program(options);
        TESTSUPPORT_START_PROGRAM(program);
        // The page's answers have arrived once the recommended lists show.
        EXPECT_TRUE(program.waitUntil(
            [](const std::vector<testsupport::ViewInfo>& views) {
                return discoverTabProgramTestLabelled(views, "80er-Hits");
            },
            60));
        const auto seen = discoverLabelsScrolledThrough(program, wanted);
        for (const auto& label : wanted) EXPECT_TRUE(seen.count(label)) << label;
        program.screenshot(std::string(TEST_BINARY_DIR) + "/DiscoverTabProgramTest-run" +
                           std::to_string(run) + ".png");
        EXPECT_EQ(program.stop(), 0) << program.output();
        if (run == 0) {
            home = kept.path + "/home";
            std::filesystem::copy(program.home(), home, std::filesystem::copy_options::recursive);
        }
    }
}

}  // namespace

namespace {

// The card that asks for the location on the radio discover page shows its location icon,
// drawn in the brand's green, above its caption.
TEST(DiscoverTabProgramTest, TheStationsNearYouCardShowsItsLocationIcon) {
    testsupport::ProgramUnderTest program(discoverTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntil(
        [](const std::vector<testsupport::ViewInfo>& views) {
            return discoverTabProgramTestLabelled(views, "80er-Hits");
        },
        60));
    auto caption = [](const std::vector<testsupport::ViewInfo>& views)
        -> std::optional<testsupport::ViewInfo> {
        for (const auto& v : views)
            if (v.label == "Stations near you" && !v.hidden && v.x >= 0 && v.x + v.width <= 390 &&
                v.y - v.width >= 150 && v.y < 740)
                return v;
        return std::nullopt;
    };
    std::optional<testsupport::ViewInfo> card;
    testsupport::ViewInfo at;
    at.x = 20, at.y = 300, at.width = 40, at.height = 40;
    // Swept down and back up: the card's module fills in as its answer arrives.
    for (int sweep = 0; sweep < 3 && !card; ++sweep) {
        for (int step = 0; step < 30 && !card; ++step) {
            program.waitUntilIdle();
            if (caption(program.views())) {
                card = program.waitUntilSettled(caption, 10);
                break;
            }
            program.scroll(at, 2);
        }
        for (int step = 0; step < 15 && !card; ++step) program.scroll(at, -10);
    }
    ASSERT_TRUE(card) << testsupport::describeWindow(program.views(), 0);
    const std::string shot = std::string(TEST_BINARY_DIR) + "/DiscoverTabProgramTest-location.png";
    ASSERT_TRUE(program.screenshot(shot));
    auto image = ui::Image::fromFile(shot);
    ASSERT_TRUE(image);
    const auto& pixels = *image.value();
    // The icon's square above the caption: some of it green.
    const double scale = pixels.pixelWidth() / 390.0;
    int green = 0;
    for (int y = int((card->y - card->width) * scale); y < int((card->y - 4) * scale); ++y)
        for (int x = int(card->x * scale); x < int((card->x + card->width) * scale); ++x) {
            if (x < 0 || y < 0 || x >= pixels.pixelWidth() || y >= pixels.pixelHeight()) continue;
            const std::uint32_t p = pixels.pixels()[std::size_t(y) * pixels.pixelWidth() + x];
            const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (g > r + 60 && g > b + 60) ++green;
        }
    EXPECT_GT(green, 20) << "no icon on the card; see " << shot;
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// Whether the backend has answered a request for `path` (its status is decided).
bool discoverTabProgramTestAnswered(testsupport::ProgramUnderTest& program,
                                    const std::string& path) {
    const auto log = program.requestLog();
    for (std::size_t i = 0; i < log.count(); ++i)
        if (log[i]["path"].stringValue() == path && log[i]["status"].integerValue() > 0)
            return true;
    return false;
}

bool discoverTabProgramTestRequested(testsupport::ProgramUnderTest& program, const std::string& path) {
    const auto log = program.requestLog();
    for (std::size_t i = 0; i < log.count(); ++i)
        if (log[i]["path"].stringValue() == path) return true;
    return false;
}

// The tag searches the recommendations groups hold in the store: radio and podcast.
std::pair<long long, long long> recommendedTagSearches(testsupport::ProgramUnderTest& program) {
    const auto count = [&](const char* group) {
        return program
            .storeQuery(std::string("SELECT count(*) FROM SearchResult WHERE dynamicGroup = '") +
                        group + "'")
            .value_or(-1);
    };
    return {count("StationRecommendations"), count("PodcastRecommendations")};
}

bool discoverTabProgramTestTapTab(testsupport::ProgramUnderTest& program, const std::string& name) {
    std::optional<testsupport::ViewInfo> tab;
    program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == name) tab = v;
        return tab.has_value();
    });
    return tab && program.tap(*tab);
}

// The recommended lists of both discover pages are the remote configuration's tag searches
// (80er-Hits, Nachrichten, Aus Berlin; Wahre Verbrechen, Zum Lachen). On a first start the
// pages ask the backend for its own recommendation lists before the configuration has come;
// whichever of the two answers comes first, the tag searches stay the groups' lists, and a
// restart on the same data folder whose configuration is not applied again (its fetch fails)
// shows them from the store.
TEST(DiscoverTabProgramTest, TheRecommendedListsStayOverARestartWhicheverAnswerCameFirst) {
    struct Order {
        const char* name;
        std::vector<std::string> faults;
    };
    const Order orders[] = {
        {"the backend's lists after the configuration",
         {"path=/remote-config&delayMs=3000&times=1",
          "path=/stations/recommendations&delayMs=7000&times=1",
          "path=/podcasts/recommendations&delayMs=7000&times=1"}},
        {"the backend's lists before the configuration",
         {"path=/remote-config&delayMs=6000&times=1"}},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        testsupport::TempDir kept;
        std::string home;
        {
            SCOPED_TRACE("first start");
            auto options = discoverTabProgramTestOptions();
            for (const auto& fault : order.faults) {
                options.backendArgs.push_back("--fault");
                options.backendArgs.push_back(fault);
            }
            testsupport::ProgramUnderTest program(options);
            TESTSUPPORT_START_PROGRAM(program);
            // The podcast page too asks for the backend's lists while the configuration is
            // still held back.
            ASSERT_TRUE(discoverTabProgramTestTapTab(program, "Podcasts"));
            ASSERT_TRUE(program.waitUntil(
                [&](const auto&) {
                    return discoverTabProgramTestRequested(program, "/stations/recommendations") &&
                           discoverTabProgramTestRequested(program, "/podcasts/recommendations");
                },
                30))
                << program.requestLog().description();
            ASSERT_TRUE(program.waitUntil(
                [&](const auto&) {
                    return discoverTabProgramTestAnswered(program, "/remote-config") &&
                           discoverTabProgramTestAnswered(program, "/stations/recommendations") &&
                           discoverTabProgramTestAnswered(program, "/podcasts/recommendations");
                },
                60))
                << program.requestLog().description();
            EXPECT_TRUE(program.waitUntil(
                [](const std::vector<testsupport::ViewInfo>& views) {
                    return discoverTabProgramTestLabelled(views, "Wahre Verbrechen") &&
                           discoverTabProgramTestLabelled(views, "Zum Lachen");
                },
                60));
            // Both groups filled (the radio page's may be stored a moment after the podcast
            // page shows its lists) ...
            EXPECT_TRUE(testsupport::waitFor(
                [&] {
                    return recommendedTagSearches(program) ==
                           std::pair<long long, long long>{3, 2};
                },
                30))
                << recommendedTagSearches(program).first << " "
                << recommendedTagSearches(program).second;
            // ... and the backend's lists, once stored, must not take them from the tag searches.
            std::pair<long long, long long> seen;
            EXPECT_FALSE(testsupport::waitFor(
                [&] {
                    seen = recommendedTagSearches(program);
                    return seen.first != 3 || seen.second != 2;
                },
                10))
                << seen.first << " " << seen.second;
            ASSERT_TRUE(program.waitUntilIdle());
            program.screenshot(std::string(TEST_BINARY_DIR) +
                               "/DiscoverTabProgramTest-recommended-first-start.png");
            EXPECT_EQ(program.stop(), 0) << program.output();
            home = kept.path() + "/home";
            std::filesystem::copy(program.home(), home, std::filesystem::copy_options::recursive);
        }
        {
            SCOPED_TRACE("after a restart");
            auto options = discoverTabProgramTestOptions();
            options.home = home;
            options.backendArgs = {"--fault", "path=/remote-config&status=503"};
            testsupport::ProgramUnderTest program(options);
            TESTSUPPORT_START_PROGRAM(program);
            // The podcast tab was the last one shown.
            EXPECT_TRUE(program.waitUntil(
                [](const std::vector<testsupport::ViewInfo>& views) {
                    return discoverTabProgramTestLabelled(views, "Wahre Verbrechen") &&
                           discoverTabProgramTestLabelled(views, "Zum Lachen");
                },
                30))
                << testsupport::describeWindow(program.views(), 0);
            ASSERT_TRUE(program.waitUntilIdle());
            program.screenshot(std::string(TEST_BINARY_DIR) +
                               "/DiscoverTabProgramTest-recommended-restart-podcasts.png");
            ASSERT_TRUE(discoverTabProgramTestTapTab(program, "Radio"));
            program.waitUntil(
                [](const std::vector<testsupport::ViewInfo>& views) {
                    return discoverTabProgramTestLabelled(views, "80er-Hits");
                },
                30);
            const auto seen = discoverLabelsScrolledThrough(program, {"80er-Hits", "Aus Berlin"});
            EXPECT_TRUE(seen.count("80er-Hits"));
            EXPECT_TRUE(seen.count("Aus Berlin"));
            EXPECT_EQ(recommendedTagSearches(program), std::make_pair(3LL, 2LL));
            EXPECT_TRUE(discoverTabProgramTestRequested(program, "/remote-config"));
            EXPECT_EQ(program.stop(), 0) << program.output();
        }
    }
}

}  // namespace

namespace {

// The podcast discover page dragged by a finger down to its last module, the short table of
// languages: its header is whole and its rows can all be brought into sight. The podcast tags
// (the categories' tiles, the languages' rows) come after the page was laid out, so both
// modules grow in a later layout pass, as on a slow first start.
TEST(DiscoverTabProgramTest, ThePodcastPageScrollsDownToItsLanguagesTable) {
    auto options = discoverTabProgramTestOptions();
    options.backendArgs = {"--fault", "path=/podcasts/tags&delayMs=5000&times=1"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(discoverTabProgramTestTapTab(program, "Podcasts"));
    ASSERT_TRUE(program.waitUntil(
        [](const std::vector<testsupport::ViewInfo>& views) {
            return discoverTabProgramTestLabelled(views, "Zum Lachen");
        },
        60))
        << testsupport::describeWindow(program.views(), 0);
    ASSERT_TRUE(program.waitUntil(
        [&](const auto&) { return discoverTabProgramTestAnswered(program, "/podcasts/tags"); }, 60))
        << program.requestLog().description();
    ASSERT_TRUE(program.waitUntilIdle());

    // The page's visible band: below the search bar, above the tab bar.
    struct Band {
        double top = 0, bottom = 0;
    };
    auto band = [](const std::vector<testsupport::ViewInfo>& views) {
        Band b{0, 844};
        for (const auto& v : views) {
            if (v.className == "ScrollView" && v.window == 0 && v.y > 0 && v.width >= 390 &&
                b.top == 0)
                b.top = v.y;
            if (v.className == "TabBar" && !v.hidden) b.bottom = v.y;
        }
        return b;
    };
    struct Table {
        testsupport::ViewInfo headerCell, title;
        std::vector<testsupport::ViewInfo> rows;
    };
    // The languages table: its header cell, the title in it and the rows below it.
    auto table = [](const std::vector<testsupport::ViewInfo>& views) -> std::optional<Table> {
        std::optional<testsupport::ViewInfo> title;
        for (const auto& v : views)
            if (v.className == "Label" && v.label == "Languages" && !v.hidden) title = v;
        if (!title) return std::nullopt;
        Table t;
        t.title = *title;
        for (const auto& v : views)
            if (v.className == "StationListHeaderCell" && v.y <= title->y &&
                v.y + v.height >= title->y + title->height - 0.5)
                t.headerCell = v;
        for (const auto& v : views)
            if (v.className == "StandardTableViewCell" && !v.hidden && v.y >= title->y)
                t.rows.push_back(v);
        std::sort(t.rows.begin(), t.rows.end(),
                  [](const auto& a, const auto& b) { return a.y < b.y; });
        if (t.headerCell.width == 0 || t.rows.empty()) return std::nullopt;
        return t;
    };
    auto inside = [](const testsupport::ViewInfo& v, const Band& b) {
        return v.y >= b.top - 0.5 && v.y + v.height <= b.bottom + 0.5;
    };

    // Dragged up by a finger, a screen at a time, until the table's last row is in sight.
    testsupport::ViewInfo at;
    at.x = 20, at.y = 420, at.width = 40, at.height = 40;
    std::optional<Table> reached;
    for (int drag = 0; drag < 25 && !reached; ++drag) {
        const auto views = program.views();
        const auto t = table(views);
        if (t && inside(t->rows.back(), band(views)) && inside(t->headerCell, band(views)))
            reached = t;
        else {
            ASSERT_TRUE(program.drag(at, 0, -260));
            program.waitUntilIdle();
        }
    }
    const std::string shot =
        std::string(TEST_BINARY_DIR) + "/DiscoverTabProgramTest-podcast-languages.png";
    program.screenshot(shot);
    ASSERT_TRUE(reached) << "the page stopped before the languages table; see " << shot << "\n"
                         << testsupport::describeWindow(program.views(), 0);
    // The title whole inside its header cell, the first row starting below the cell, every
    // row on screen together with the header.
    const auto& t = *reached;
    EXPECT_GE(t.title.y, t.headerCell.y - 0.5);
    EXPECT_LE(t.title.y + t.title.height, t.headerCell.y + t.headerCell.height + 0.5);
    EXPECT_GE(t.rows.front().y, t.headerCell.y + t.headerCell.height - 0.5)
        << "the first row covers the header";
    std::set<std::string> names;
    for (const auto& v : program.views())
        if (v.className == "Label" && !v.hidden)
            for (const auto& row : t.rows)
                if (v.y >= row.y - 0.5 && v.y + v.height <= row.y + row.height + 0.5 &&
                    std::abs(v.y - row.y) < row.height)
                    names.insert(v.label);
    for (const char* language : {"Deutsch", "English", "Français", "Español"})
        EXPECT_TRUE(names.count(language)) << language << " is not a row in sight";
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
