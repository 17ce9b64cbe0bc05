// The stand-alone radio and podcast containers and the my-stuff container: which page opens
// and which page is told it appeared.
#include "MyStuffTestSupport.h"
#include "screens/browse/FavoritesVC.h"
#include "screens/browse/PodcastVC.h"
#include "screens/browse/RadioVC.h"
#include "toolkit/PagingSegmentedDelegate.h"
#include "toolkit/PagingSegmentedVC.h"

namespace tunora {
namespace {

using browsetest::MyStuffTest;

// Log counting and container removal shared by the tests below; showing containers, settling and
// the library objects come from the base fixture.
class TabContainersTest : public MyStuffTest {
protected:
    // Compares whole lines, so a log line with extra text around the same words does not count.
    // Zero is a meaningful answer: the podcast test reads it as "the page was not withheld".
    int told(const std::string& line) {
        int n = 0;
        for (const auto& l : logged())
            if (l == line) ++n;
        return n;
    }
    // The order is the usual one for taking out a child: announce it with a null parent, detach
    // the view, then drop the parent link. Settling afterwards lets queued work finish before the
    // next case builds its own container.
    void remove(const ui::ViewController::Ptr& container) {
        container->willMoveToParentViewController(nullptr);
        container->view()->removeFromSuperview();
        container->removeFromParentViewController();
        settle();
    }
};

struct PodcastCase {
    const char* name;
    // Without a value the setter is not called at all, which is a different case from requesting
    // page 0.
    std::optional<long> index;   // the container's own request
    std::optional<long> stored;  // "PodcastInitialSegmentIndex"
    int favorites;
    int downloads;
    long opens;
    // Checked indirectly: true means that the log line about withholding the appearance is absent.
    bool told;  // the page selected at appearance is told it appeared
};

TEST_F(TabContainersTest, PodcastContainerChoosesItsPage) {
    const PodcastCase cases[] = {
        {"nothing at all: discover", std::nullopt, std::nullopt, 0, 0, 1, false},
        {"downloads only: my podcasts, told (it is already selected)", std::nullopt, std::nullopt,
         0, 2, 0, true},
        {"favourites: my podcasts", std::nullopt, std::nullopt, 1, 0, 0, true},
        {"stored discover wins over the library", std::nullopt, 1, 1, 1, 1, true},
        {"stored my podcasts", std::nullopt, 0, 0, 0, 0, true},
        {"the container's own request wins", 1, 0, 1, 0, 1, true},
    };
    std::vector<store::ManagedObjectPtr> downloaded;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults outlive one pass of the loop. Without this, the page stored by the fourth
        // case (1) could decide a later case that stores nothing.
        browsetest::defaults().removeObjectForKey(PodcastVC::kInitialSegmentKey);
        if (c.stored)
            browsetest::defaults().setObject(foundation::Value(*c.stored),
                                             PodcastVC::kInitialSegmentKey);
        if (auto favs = em->favoritePodcasts()) favs->removeAllObjects();
        // Episodes of earlier cases stay in the store, so their flag is cleared instead. Otherwise
        // the two downloads of the second case would still count as library content later on.
        for (const auto& e : downloaded) e->setValueForKey("downloaded", foundation::Value(false));
        downloaded.clear();
        save();
        // The case name is part of each id, so "fav0" of one case is not the same podcast as
        // "fav0" of another.
        for (int i = 0; i < c.favorites; ++i)
            favorite(podcast("fav" + std::to_string(i) + c.name, "Fav"));
        for (int i = 0; i < c.downloads; ++i) {
            auto e = episode(std::string("dl") + std::to_string(i) + c.name, nullptr, std::nullopt);
            e->setValueForKey("downloaded", foundation::Value(true));
            downloaded.push_back(e);
        }
        save();
        // Cleared after the library is prepared and before the container exists, so the count
        // below covers this container alone.
        clearLogged();
        auto container = std::make_shared<PodcastVC>();
        if (c.index) container->setInitialSegmentIndex(*c.index);
        show(container);
        settle(1);
        EXPECT_EQ(container->chosenIndex(), c.opens);
        EXPECT_EQ(container->segmentedVC()->currentPageIndex(), c.opens);
        // The container withholds the appearance only from a page it is about to leave.
        EXPECT_EQ(
            told("Podcast-Tab: Avoid screen_view event for fast auto switched favorites") == 0,
            c.told);
        remove(container);
    }
}

TEST_F(TabContainersTest, RadioContainerJumpsOnceThenStaysWhereTheListenerLeftIt) {
    auto container = std::make_shared<RadioVC>();
    container->setInitialSegmentIndex(1);
    show(container);
    settle(1);
    EXPECT_EQ(container->segmentedVC()->currentPageIndex(), 1);
    // The request is used up by the first appearance and reads 0 again. If it stayed at 1, the
    // reappearance below would throw the listener back to page 1.
    EXPECT_EQ(container->initialSegmentIndex(), 0u);
    container->segmentedVC()->jumpToIndex(0, false);
    settle(1);
    // Going away and coming back without being removed, as when another screen covers the
    // container. Page 0 must survive, although page 1 was requested at the start.
    container->beginAppearanceTransition(false, false);
    container->endAppearanceTransition();
    container->beginAppearanceTransition(true, false);
    container->endAppearanceTransition();
    settle(1);
    EXPECT_EQ(container->segmentedVC()->currentPageIndex(), 0);
}

TEST_F(TabContainersTest, MyStuffContainerOpensTheRequestedPageAndKeepsTheLastOne) {
    auto container = std::make_shared<FavoritesVC>();
    container->setInitialSegmentIndex(1);
    show(container);
    settle(1);
    EXPECT_EQ(container->segmentedVC()->currentPageIndex(), 1);
    // Here a used request becomes empty rather than 0, so "no request" and "page 0" stay distinct.
    EXPECT_FALSE(container->initialSegmentIndex());
    EXPECT_GE(told("MyRadio segmentDidAppear"), 1);  // selected at appearance, told
    container->beginAppearanceTransition(false, false);
    container->endAppearanceTransition();
    // Disappearing writes the open page back as the next request: empty while showing, 1 after
    // leaving. The reappearance then opens page 1 from that value.
    EXPECT_EQ(container->initialSegmentIndex(), std::optional<unsigned long>(1));
    container->beginAppearanceTransition(true, false);
    container->endAppearanceTransition();
    settle(1);
    EXPECT_EQ(container->segmentedVC()->currentPageIndex(), 1);
}

}  // namespace
}  // namespace tunora
