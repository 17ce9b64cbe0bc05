// The discover pages as a person sees them (light and dark, top and scrolled, phone and
// tablet width) and their pull to refresh, by a finger's drag.
#include <mutex>

#include "BrowseTestSupport.h"
#include "backend/RadioRestAPI.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/PodcastDiscoverVC.h"
#include "screens/browse/RadioDiscoverVC.h"
#include "ui/RefreshControl.h"
#include "ui/ScrollView.h"
#include "ui/StackView.h"

namespace tunora {
namespace {

using foundation::Value;

// Records the refresh's requests and sends nothing.
class RefreshRecordingAPI : public RadioRestAPI {
public:
    // Keeps the URL text in the entry, so a radio refresh ("reset stations/") and a podcast
    // refresh ("reset podcasts/") can be told apart.
    void resetThrottlingForURLsContaining(std::string_view text) override {
        record("reset " + std::string(text));
    }
    // The count argument is dropped, so tests can check that the request came but not how many
    // stations it asked for.
    void fetchLocalStationsCount(unsigned) override { record("local"); }
    void fetchRadioTop100() override { record("top100"); }
    void fetchPodcastsOfLocalStations() override { record("localPodcasts"); }
    void fetchPodcastTop100() override { record("podcastTop100"); }
    // The lock lets requests be recorded from a thread other than the one reading them through
    // taken().
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy made under the lock and does not empty the list, so a later call gives the
    // earlier entries again.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    // In order of arrival since SetUp. Requests a page makes on appearing would stand here too,
    // ahead of those caused by a pull.
    std::vector<std::string> calls;
};

// A test first fills the store, then shows a page with showPage(), and only then takes pictures or
// pulls. The recorder is new for each test, so no calls carry over from one to the next.
class DiscoverPicturesTest : public browsetest::BrowseTest {
protected:
    void SetUp() override {
        // The base goes first because the lines below already use the window and the root
        // controller. The recorder is handed over here, before a test makes its page.
        browsetest::BrowseTest::SetUp();
        api = std::make_shared<RefreshRecordingAPI>();
        useClient(api);
        window->setFrame({0, 0, 390, 844});
        root->view()->setFrame({0, 0, 390, 844});
    }
    void TearDown() override {
        // pictures() clears the override itself at its end; this covers a test that leaves before
        // that point.
        window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Unspecified);
        browsetest::BrowseTest::TearDown();
    }
    // Stations and lists of one group, eight entries each.
    void fill(const char* group, int lists, bool podcasts) {
        for (int l = 0; l < lists; ++l) {
            // The index goes into both the system name and the position: list 1 of "highlights" is
            // "highlights1" at position 1.
            auto list = insert(main, "StationList",
                               {{"systemName", Value(std::string(group) + std::to_string(l))},
                                {"name", Value((podcasts ? "Podcast list " : "Station list ") +
                                               std::to_string(l + 1))},
                                {"dynamicGroup", Value(group)},
                                {"dynamicGroupPosition", Value(l)}});
            auto set = list->mutableOrderedSetValueForKey("stations");
            for (int i = 0; i < 8; ++i) {
                // Group, list and entry together keep the ids distinct across fill() calls for
                // different groups, for example "StationRecommendations-1-2".
                const std::string id =
                    std::string(group) + "-" + std::to_string(l) + "-" + std::to_string(i);
                // Names count on across the lists of a group: entry 2 of list 1 is 1 * 8 + 2 + 1,
                // so "Welle 11".
                set.addObject(insert(main, "Station",
                                     {{"subdomain", Value(id)},
                                      {"name", Value((podcasts ? "Podcast " : "Welle ") +
                                                     std::to_string(l * 8 + i + 1))},
                                      {"isPodcastStation", Value(podcasts)}}));
            }
        }
        // Each call adds one sponsored entry, whose flag depends on podcasts. The subdomain is
        // fixed per kind, so two calls with the same podcasts value would insert it twice.
        insert(main, "Station",
               {{"subdomain", Value(podcasts ? "sponsor-podcast" : "sponsor-station")},
                {"name", Value(podcasts ? "Sponsored Podcast" : "Sponsored Station")},
                {"isPodcastStation", Value(podcasts)},
                {podcasts ? "isPodcastDiscoverSponsoredStation" : "isRadioDiscoverSponsoredStation",
                 Value(true)}});
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(main->save().ok());
    }
    template <class Page>
    std::shared_ptr<Page> showPage(double width, double height) {
        // The size is set before the page exists, so its first layout already has the wanted
        // width.
        window->setFrame({0, 0, width, height});
        root->view()->setFrame({0, 0, width, height});
        auto page = std::make_shared<Page>();
        show(page);
        page->segmentDidAppear();
        settle(1);
        return page;
    }
    void hide(const ui::ViewController::Ptr& page) {
        // The parent is announced as gone first, then the view leaves, then the controller. A page
        // must be hidden before the next is shown, or both would sit in the root at once.
        page->willMoveToParentViewController(nullptr);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
        settle();
    }
    // Both appearances, top and scrolled, of the page shown now.
    template <class Page>
    void pictures(Page& page, const std::string& name) {
        // Gives four images per page, such as "radio_discover_phone_dark_scrolled".
        for (auto style : {ui::UserInterfaceStyle::Light, ui::UserInterfaceStyle::Dark}) {
            const std::string look = style == ui::UserInterfaceStyle::Dark ? "_dark" : "_light";
            window->setOverrideUserInterfaceStyle(style);
            // The light pass ends at offset 500, so the dark pass must go back to the top first.
            page.scrollView()->setContentOffset({0, 0});
            settle();
            // Only checks that an image came out; nothing is compared with a stored picture here.
            EXPECT_FALSE(snapshot(name + look + "_top").empty());
            page.scrollView()->setContentOffset({0, 500});
            settle();
            EXPECT_FALSE(snapshot(name + look + "_scrolled").empty());
        }
        window->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Unspecified);
        page.scrollView()->setContentOffset({0, 0});
        settle();
    }
    // A finger's slow pull down over the page, then released.
    void pull(double dy) {
        // Inside the smallest page used, 390 by 844. A pull of 300 ends at y 600, still within the
        // window.
        const ui::Point p{200, 300};
        window->sendTouch(1, ui::TouchPhase::Began, p);
        // Ten even steps over half a second. With dy 300 the finger moves 30 points a step: 330,
        // 360, up to 600.
        for (int i = 1; i <= 10; ++i) {
            foundation::RunLoop::main().advance(0.05);
            window->sendTouch(1, ui::TouchPhase::Moved, {p.x, p.y + dy * i / 10});
        }
        // The finger rests before it lifts, so the release does not follow straight on a movement.
        foundation::RunLoop::main().advance(0.2);
        window->sendTouch(1, ui::TouchPhase::Ended, {p.x, p.y + dy});
        settle(1);
    }
    std::shared_ptr<RefreshRecordingAPI> api;
};

TEST_F(DiscoverPicturesTest, TheRadioPageInBothAppearancesAtPhoneAndTabletWidth) {
    fill("StationRecommendations", 3, false);
    // A podcast group on the radio page; the three modules expected below match the three station
    // lists alone.
    fill("highlights", 1, true);
    auto page = showPage<RadioDiscoverVC>(390, 844);
    ASSERT_EQ(page->recommendationsListModules().size(), 3u);
    EXPECT_FALSE(page->sponsoredPlayableContainer()->isHidden());
    // Every arranged module lies below the one before (no module over another).
    double bottom = -1;
    // Starting at -1 lets the first module sit at y 0. Hidden modules are skipped and leave bottom
    // at the last visible one.
    for (const auto& v : page->stackView()->arrangedSubviews()) {
        if (v->isHidden()) continue;
        EXPECT_GE(v->frame().minY(), bottom);
        EXPECT_GE(v->frame().height(), 0);
        bottom = v->frame().maxY();
    }
    // The scrollable height must reach the end of the last visible module, or it could not be
    // scrolled fully into view.
    EXPECT_GE(page->scrollView()->contentSize().height, bottom);
    pictures(*page, "radio_discover_phone");
    hide(page);
    auto wide = showPage<RadioDiscoverVC>(1024, 768);
    pictures(*wide, "radio_discover_1024");
}

TEST_F(DiscoverPicturesTest, ThePodcastPageInBothAppearancesAtPhoneAndTabletWidth) {
    fill("PodcastRecommendations", 3, true);
    auto page = showPage<PodcastDiscoverVC>(390, 844);
    ASSERT_EQ(page->recommendationsListModules().size(), 3u);
    EXPECT_FALSE(page->sponsoredPlayableContainer()->isHidden());
    pictures(*page, "podcast_discover_phone");
    hide(page);
    auto wide = showPage<PodcastDiscoverVC>(1024, 768);
    pictures(*wide, "podcast_discover_1024");
}

TEST_F(DiscoverPicturesTest, PullingTheRadioPageDownRefreshesItsLists) {
    fill("StationRecommendations", 3, false);
    auto page = showPage<RadioDiscoverVC>(390, 844);
    ASSERT_TRUE(page->refreshControl());
    pull(300);
    const auto calls = api->taken();
    const std::vector<std::string> expected = {"reset stations/", "local", "top100"};
    // Each search starts where the last one matched, so the order is checked while other calls may
    // lie between. Once one is missing, at stays at the end and the later ones are reported too.
    auto at = calls.begin();
    for (const auto& e : expected) {
        at = std::find(at, calls.end(), e);
        EXPECT_NE(at, calls.end()) << e;
    }
    // pull() has let a second pass after the release, by which time the control must have stopped.
    EXPECT_FALSE(page->refreshControl()->isRefreshing());
}

TEST_F(DiscoverPicturesTest, PullingThePodcastPageDownRefreshesItsLists) {
    fill("PodcastRecommendations", 2, true);
    auto page = showPage<PodcastDiscoverVC>(390, 844);
    ASSERT_TRUE(page->refreshControl());
    pull(300);
    const auto calls = api->taken();
    // The podcast page must ask for its own lists, in this order; extra calls between them are
    // allowed.
    const std::vector<std::string> expected = {"reset podcasts/", "localPodcasts", "podcastTop100"};
    auto at = calls.begin();
    for (const auto& e : expected) {
        at = std::find(at, calls.end(), e);
        EXPECT_NE(at, calls.end()) << e;
    }
}

}  // namespace
}  // namespace tunora
