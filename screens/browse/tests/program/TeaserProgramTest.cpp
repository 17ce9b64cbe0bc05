// The ad-free radios teaser in the real program against the development backend, whose
// remote configuration enables it: on the radio tab its carousel advances by itself, and a
// touch on a card opens the station's page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kStations = {"Welle Kanalwelle Classic Rock", "Radio Spreeblick",
                                            "Welle Westend Hits", "Radio Ostwind Hits"};
constexpr const char* kHeadline = "Werbefrei hören";

// The backend's fixtures with the ad-free teaser switched on.
class EnabledTeaserFixtures {
public:
    EnabledTeaserFixtures() {
        char tmpl[] = "/tmp/tnr-teaser-fixtures-XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (const auto& entry : fs::directory_iterator(DEV_BACKEND_FIXTURES))
            if (entry.path().filename() != "remote-config.json")
                fs::create_symlink(entry.path(), dir_ / entry.path().filename());
        std::ifstream in(fs::path(DEV_BACKEND_FIXTURES) / "remote-config.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        const std::string from = R"("adfree_stations": "{\"playables\":)";
        const auto at = config.find(from);
        if (at != std::string::npos)
            config.replace(at, from.size(),
                           std::string(R"("adfree_stations": "{\"enabled\":true,\"headline\":\")") +
                               kHeadline + R"(\",\"buttonLabel\":\"Jetzt hören\",\"playables\":)");
        found_ = at != std::string::npos;
        std::ofstream(dir_ / "remote-config.json") << config;
    }
    ~EnabledTeaserFixtures() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path() const { return dir_.string(); }
    bool found() const { return found_; }

private:
    fs::path dir_;
    bool found_ = false;
};

std::optional<testsupport::ViewInfo> visibleLabel(const std::vector<testsupport::ViewInfo>& views,
                                                  const std::string& label) {
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0) return v;
    return std::nullopt;
}

// The station card at the left edge of the teaser, found under its header in the same
// picture of the window.
std::optional<testsupport::ViewInfo> cardAtLeft(const std::vector<testsupport::ViewInfo>& views) {
    const auto header = visibleLabel(views, kHeadline);
    if (!header) return std::nullopt;
    for (const auto& v : views)
        if (v.className == "Label" && !v.hidden && v.width > 0 && v.y > header->y + 30 &&
            v.y < header->y + 260 && v.x >= 0 && v.x < 120 &&
            std::find(kStations.begin(), kStations.end(), v.label) != kStations.end())
            return v;
    return std::nullopt;
}

TEST(TeaserProgramTest, AdFreeTeaserAdvancesByItselfAndACardOpensItsStation) {
    EnabledTeaserFixtures fixtures;
    ASSERT_TRUE(fixtures.found());
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.backendArgs = {"--fixtures", fixtures.path()};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::optional<testsupport::ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Radio") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*tab));

    // The teaser stands below the recommended lists, when there are any: the page is scrolled
    // to it. The lists come after the start's other downloads: under ASan at a load of 30 the
    // page still showed only its fixed modules after 60 s.
    std::optional<testsupport::ViewInfo> header, page;
    ASSERT_TRUE(program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& views) {
            for (const char* label : {kHeadline, "Anzeige", "80er-Hits", "Nachrichten"})
                if ((page = visibleLabel(views, label))) return true;
            return false;
        },
        180))
        <<
        [&] {
            std::string seen;
            for (const auto& v : program.views())
                if (!v.label.empty())
                    seen += v.className + ":" + v.label + " y=" + std::to_string(int(v.y)) + "\n";
            return seen;
        }();
    // Dragged by a finger on the middle of the page. The teaser's slot opens only once the
    // remote configuration's stations are stored, which may be after the page has been
    // dragged past it (slow under a sanitizer): until the header is seen the page is swept
    // down to its end and back up, turning where a drag no longer moves it.
    testsupport::ViewInfo middle;
    middle.x = 20;
    middle.y = 560;
    middle.width = middle.height = 2;
    const auto picture = [](const std::vector<testsupport::ViewInfo>& views) {
        std::string seen;
        for (const auto& v : views)
            if (!v.label.empty()) seen += v.label + "@" + std::to_string(int(v.y)) + "\n";
        return seen;
    };
    bool down = true;
    std::string before;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(program.waitUntilIdle()) << program.output();
        const auto views = program.views();
        header = visibleLabel(views, kHeadline);
        if (header && header->y > 80 && header->y < 500) break;
        const std::string now = picture(views);
        if (!header && now == before) down = !down;
        before = now;
        const bool up = header ? header->y <= 80 : !down;
        ASSERT_TRUE(program.drag(middle, 0, up ? 100 : -140, 1.2));
    }
    ASSERT_TRUE(header) << [&] {
        std::string seen;
        for (const auto& v : program.views())
            if (!v.label.empty())
                seen += v.className + ":" + v.label + (v.hidden ? " (hidden)" : "") +
                        " y=" + std::to_string(int(v.y)) + "\n";
        return seen;
    }();
    program.screenshot(std::string(TEST_BINARY_DIR) + "/TeaserProgramTest-scrolled.png");
    ASSERT_TRUE(header->y > 80 && header->y < 500) << "header at " << header->y;

    // The carousel moves on by itself: another station comes to the left edge.
    std::optional<testsupport::ViewInfo> first, next;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        first = cardAtLeft(views);
        return first.has_value();
    })) << program.output();
    ASSERT_TRUE(program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& views) {
            next = cardAtLeft(views);
            return next && next->label != first->label;
        },
        20))
        << "still " << first->label;
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) + "/TeaserProgramTest-radio.png"));

    // A touch on a card opens its station's page. The carousel steps every 3 to 5 s by
    // itself; a step that starts between press and release moves another card under the
    // finger, and the touch rightly selects nothing. Under ASan at load the time from the
    // picture to the release reaches that, so such a touch is made again, a few times at most.
    const auto pageShown = [](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.identifier == "StationDetailsVC.playPauseBtn" && !v.hidden && v.width > 0)
                return true;
        return false;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_TRUE(program.waitUntilIdle());
        auto card = cardAtLeft(program.views());
        ASSERT_TRUE(card);
        ASSERT_TRUE(program.tap(*card));
        opened = program.waitUntil(pageShown, 60);
    }
    EXPECT_TRUE(opened) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// The teaser's cards from left to right, each with the texts shown on it: a step moves other
// cards to the same places, so places alone can look the same before and after.
std::vector<std::string> cardPositions(const std::vector<testsupport::ViewInfo>& views) {
    std::vector<testsupport::ViewInfo> cards;
    for (const auto& v : views)
        if (v.className == "OnboardingCell" && !v.hidden && v.width > 0) cards.push_back(v);
    std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    std::vector<std::string> out;
    for (const auto& card : cards) {
        std::string texts = std::to_string(int(card.x)) + ":";
        for (const auto& v : views)
            if (!v.hidden && !v.label.empty() && v.midX() > card.x &&
                v.midX() < card.x + card.width && v.midY() > card.y &&
                v.midY() < card.y + card.height)
                texts += v.label + "|";
        out.push_back(texts);
    }
    return out;
}

// The top of the teaser's cards, when one is in the window.
std::optional<double> cardTop(const std::vector<testsupport::ViewInfo>& views) {
    for (const auto& v : views)
        if (v.className == "OnboardingCell" && !v.hidden && v.width > 0) return v.y;
    return std::nullopt;
}

TEST(TeaserProgramTest, PodcastTabTeaserAdvancesByItself) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::optional<testsupport::ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Podcasts") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*tab));

    // The podcast teaser moves on by itself: once it rests on its first card in sight, its
    // cards move sideways. Its cards come after the start's other downloads: under ASan at a
    // load of 30, three runs in four had none after 30 s.
    ASSERT_TRUE(program.waitUntil(
        [&](const std::vector<testsupport::ViewInfo>& views) {
            return !cardPositions(views).empty();
        },
        180))
        << program.output();
    // A carousel out of sight holds still: the page is dragged until the cards show whole
    // above the tab bar. Where no card is in the window, the page is swept down to its end
    // and back up, turning where a drag no longer moves it. The page may lay itself out again
    // meanwhile (modules above the teaser come in as their data arrives, late under load) and
    // carry the cards away: then they are brought back and watched again.
    testsupport::ViewInfo middle;
    middle.x = 20;
    middle.y = 560;
    middle.width = middle.height = 2;
    const auto inSight = [](const std::optional<double>& top) {
        return top && *top > 80 && *top < 560;
    };
    const auto picture = [](const std::vector<testsupport::ViewInfo>& views) {
        std::string seen;
        for (const auto& v : views)
            if (!v.label.empty() && v.depth > 3)
                seen += " " + v.label.substr(0, 24) + "@" + std::to_string(int(v.y));
        return seen;
    };
    // Where the page's labelled views stand, whatever the carousels in it show: it holds
    // while a drag no longer moves the page.
    const auto heights = [](const std::vector<testsupport::ViewInfo>& views) {
        std::set<int> ys;
        for (const auto& v : views)
            if (!v.label.empty() && v.depth > 3) ys.insert(int(v.y));
        return ys;
    };
    auto join = [](const std::vector<std::string>& cards) {
        std::string out;
        for (const auto& c : cards) out += "  " + c + "\n";
        return out;
    };
    std::string steps;
    bool advanced = false;
    for (int watch = 0; watch < 3 && !advanced; ++watch) {
        bool down = true;
        std::set<int> previous;
        std::optional<double> top;
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(program.waitUntilIdle()) << program.output();
            const auto views = program.views();
            top = cardTop(views);
            const std::string now = picture(views);
            steps += "cards at " + (top ? std::to_string(int(*top)) : std::string("none")) + ":" +
                     now.substr(0, 300) + "\n";
            if (inSight(top)) break;
            if (!top && heights(views) == previous) down = !down;
            previous = heights(views);
            const bool up = top ? *top <= 80 : !down;
            ASSERT_TRUE(program.drag(middle, 0, up ? 100 : -140, 1.2));
        }
        ASSERT_TRUE(inSight(top)) << steps;
        ASSERT_TRUE(program.waitUntilIdle()) << program.output();
        const auto views = program.views();
        if (!inSight(cardTop(views))) continue;
        const auto before = cardPositions(views);
        std::vector<std::string> now;
        bool carried = false;
        advanced = program.waitUntil(
            [&](const std::vector<testsupport::ViewInfo>& views) {
                if ((carried = !inSight(cardTop(views)))) return true;
                now = cardPositions(views);
                return !now.empty() && now != before;
            },
            20);
        ASSERT_TRUE(advanced) << "before:\n" << join(before) << "now:\n" << join(now);
        if (carried) {
            steps += "carried away\n";
            advanced = false;
        }
    }
    EXPECT_TRUE(advanced) << steps;
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// The podcast teaser's cards carry the configured texts: a headline, a body and a titled
// button, not an empty card.
TEST(TeaserProgramTest, PodcastTeaserCardsShowTheirTexts) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::optional<testsupport::ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Podcasts") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*tab));
    const std::set<std::string> headlines{"Ungelöst", "Pausenhof", "Gesund & Munter",
                                          "Hinter den Kulissen", "Weltenbummler"};
    auto texts = [&](const std::vector<testsupport::ViewInfo>& views) {
        bool headline = false, button = false;
        for (const auto& card : cardPositions(views)) {
            for (const auto& h : headlines)
                headline |= card.find("|" + h + "|") != std::string::npos ||
                            card.find(":" + h + "|") != std::string::npos;
            button |= card.find("Jetzt reinhören") != std::string::npos;
        }
        return headline && button;
    };
    testsupport::ViewInfo middle;
    middle.x = 20, middle.y = 500, middle.width = middle.height = 2;
    bool shown = false;
    for (int step = 0; step < 40 && !shown; ++step) {
        ASSERT_TRUE(program.waitUntilIdle());
        const auto views = program.views();
        if (texts(views)) {
            shown = true;
            break;
        }
        if (auto top = cardTop(views); top && *top > 80 && *top < 560) {
            shown = program.waitUntil(texts, 10);
            break;
        }
        program.scroll(middle, 2);
    }
    program.screenshot(std::string(TEST_BINARY_DIR) + "/TeaserProgramTest-texts.png");
    std::string seen;
    for (const auto& c : cardPositions(program.views())) seen += c + "\n";
    EXPECT_TRUE(shown) << seen;
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
