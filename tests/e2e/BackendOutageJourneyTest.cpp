// The backend answers 503 to everything for a minute while the listener browses: the discover
// pages keep the lists they showed, a search stands without results, and once the backend
// answers again the same running program (no restart) finds and plays a station.
#include <cstdlib>
#include <set>

#include "Journey.h"
#include "testsupport/ChildProcess.h"

namespace {

using namespace e2e;

// The outage's length; E2E_OUTAGE_SECONDS shortens it by hand.
double outageSeconds() {
    const char* v = std::getenv("E2E_OUTAGE_SECONDS");
    return v && *v ? std::atof(v) : 60;
}

// The cards of the lists on screen ("Details of <name>"), by name; `inView`: only those
// between the search field and the tab bar.
std::set<std::string> cards(const Views& views, bool inView = false) {
    std::set<std::string> found;
    for (const auto& v : views)
        if (onScreen(v) && v.label.rfind("Details of ", 0) == 0 &&
            (!inView || (v.y + v.height > 150 && v.y < 760)))
            found.insert(v.label);
    return found;
}

// The page shows cards, all of them ones it showed before the backend went down (the lists
// may lie scrolled elsewhere, and a list's cards further out are not laid out).
bool showsStored(const Views& views, const std::set<std::string>& stored) {
    const auto now = cards(views, true);
    return now.size() >= 3 &&
           std::all_of(now.begin(), now.end(), [&](const auto& c) { return stored.count(c); });
}

// For a failure's message: the cards in view, each marked when it was not shown before.
std::string describeCards(const Views& views, const std::set<std::string>& stored) {
    std::string out;
    for (const auto& c : cards(views, true)) out += c + (stored.count(c) ? "; " : " (new); ");
    return out.empty() ? "no card in view" : out;
}

bool selectTab(testsupport::ProgramUnderTest& program, const std::string& name) {
    auto tab = await(program, [&](const ViewInfo& v) {
        return v.className == "TabBarButton" && v.label == name;
    });
    if (!tab || !program.waitUntilIdle() || !program.tap(*tab)) return false;
    return program.waitUntil([&](const Views& views) {
        auto now = visible(views, [&](const ViewInfo& v) {
            return v.className == "TabBarButton" && v.label == name;
        });
        return now && now->hasTraits(1ull << 3);
    });
}

// A pull-to-refresh on the page under the search field.
bool pull(testsupport::ProgramUnderTest& program) {
    ViewInfo page;
    page.x = 150;
    page.y = 300;
    page.width = 90;
    page.height = 40;
    return program.waitUntilIdle() && program.drag(page, 0, 300, 0.8);
}

TEST(BackendOutageJourneyTest, A503ForAMinuteWhileBrowsingKeepsWhatWasShownAndRecovers) {
    testsupport::ProgramUnderTest program(options());
    TESTSUPPORT_START_PROGRAM(program);
    const pid_t pid = program.pid();
    auto bar = tabs(program);
    ASSERT_EQ(bar[0].label, "Radio");

    // The discover pages with their lists, as the backend serves them: the radio tab's, then
    // the podcasts tab's. Taken once the cards hold still: under load a list arrives after the
    // first ones are shown and moves its cards into view.
    auto listsShown = [&](std::set<std::string>& shown) {
        std::set<std::string> last;
        auto since = std::chrono::steady_clock::now();
        return program.waitUntil(
            [&](const Views& views) {
                shown = cards(views);
                const auto now = std::chrono::steady_clock::now();
                if (shown != last) {
                    last = shown;
                    since = now;
                    return false;
                }
                return shown.size() >= 6 && now - since >= std::chrono::seconds(3) &&
                       program.isIdle();
            },
            90);
    };
    std::set<std::string> radio, podcasts;
    ASSERT_TRUE(listsShown(radio)) << program.output();
    ASSERT_TRUE(selectTab(program, "Podcasts")) << program.output();
    ASSERT_TRUE(listsShown(podcasts)) << program.output();

    // The backend goes down: every answer is a 503 until it is cleared.
    ASSERT_TRUE(controlFaults(program, "POST", "?path=/*&status=503"));
    const auto up =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(outageSeconds());
    auto failedAnswers = [&] {
        int n = 0;
        const auto log = program.requestLog();
        for (std::size_t i = 0; i < log.count(); ++i) n += log[i]["status"].intValue() == 503;
        return n;
    };

    // A search finds nothing and says no more than that.
    ASSERT_TRUE(selectTab(program, "Search")) << program.output();
    auto field = program.waitForIdentifier("searchTextFieldMarker");
    ASSERT_TRUE(field && program.waitUntilIdle() && program.tap(*field)) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.typeText("abendwind"));
    EXPECT_TRUE(waitFor([&] { return failedAnswers() > 0; }, 30)) << "nothing was asked for";
    ASSERT_TRUE(program.waitUntilIdle());
    auto isResult = [](const ViewInfo& v) { return v.label == "Radio Abendwind"; };
    EXPECT_FALSE(visible(program.views(), isResult));
    shoot(program, "outage-search");

    // Browsing on for the rest of the minute: each discover page keeps the lists it showed
    // whenever the listener comes back to it, a pull to refresh included.
    int rounds = 0;
    do {
        ASSERT_TRUE(selectTab(program, "Radio")) << program.output();
        EXPECT_TRUE(program.waitUntil([&](const Views& views) {
            return showsStored(views, radio);
        })) << "round "
            << rounds << ": " << describeCards(program.views(), radio);
        if (rounds == 0) {
            expectLooksLikeReference(program, "radio-discover",
                                     {kRadioDiscoverLists, kTeaserTexts});
            ASSERT_TRUE(pull(program));
            EXPECT_TRUE(program.waitUntil([&](const Views& views) {
                return showsStored(views, radio);
            })) << "after a pull: " << describeCards(program.views(), radio);
        }
        ASSERT_TRUE(selectTab(program, "Podcasts")) << program.output();
        EXPECT_TRUE(program.waitUntil([&](const Views& views) {
            return showsStored(views, podcasts);
        })) << "round "
            << rounds << ": " << describeCards(program.views(), podcasts);
        ASSERT_TRUE(selectTab(program, "My Stuff"));
        ++rounds;
    } while (std::chrono::steady_clock::now() < up);
    EXPECT_GT(failedAnswers(), 1);
    EXPECT_EQ(program.pid(), pid);

    // The backend answers again, and the same running program finds the station.
    ASSERT_TRUE(controlFaults(program, "DELETE", ""));
    ASSERT_TRUE(selectTab(program, "Search")) << program.output();
    field = program.waitForIdentifier("searchTextFieldMarker");
    ASSERT_TRUE(field && program.waitUntilIdle() && program.tap(*field));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.key("BackSpace"));
    ASSERT_TRUE(program.typeText("d"));
    EXPECT_TRUE(await(program, isResult, 60)) << program.output();
    shoot(program, "outage-search-recovered");
    // A station plays again (its stream failed with the rest).
    ASSERT_TRUE(program.waitUntilIdle());
    auto row = await(program, isResult);
    ASSERT_TRUE(row && program.tap(*row));
    EXPECT_TRUE(waitFor([&] { return playerctl(program, "status") == "Playing"; }, 60))
        << program.output();

    EXPECT_EQ(program.pid(), pid) << "the program recovered without a restart";
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
