// The tab root: typing delay, searches, recent terms, search scope, chip searches and the
// result pages' reports.
#include <gtest/gtest.h>

#include "../../../lists/tests/ListTestSupport.h"
#include "BrowseTestSupport.h"
#include "screens/browse/AllSearchResultsVC.h"
#include "screens/browse/SearchResultVC.h"
#include "screens/browse/SegmentedSearchTVC.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"

namespace tunora::browsetest {
namespace {

class SegmentedSearchTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        api = std::make_shared<liststest::RecordingAPI>();
        useClient(api);
    }
    void TearDown() override {
        if (nav) nav->setViewControllers({}, false);
        nav.reset();
        BrowseTest::TearDown();
    }
    std::shared_ptr<SegmentedSearchTVC> searchRoot() {
        auto navVC =
            ui::Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier(
                "SegmentedSearchNav");
        nav = std::dynamic_pointer_cast<ui::NavigationController>(navVC);
        EXPECT_TRUE(nav);
        window->setRootViewController(nav);
        settle();
        return std::dynamic_pointer_cast<SegmentedSearchTVC>(nav->viewControllers().front());
    }
    std::shared_ptr<liststest::RecordingAPI> api;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(SegmentedSearchTest, AResizedWindowLaysOutOnce) {
    defaults().setObject(
        foundation::Value::array({foundation::Value("jazz"), foundation::Value("rock music"),
                                  foundation::Value("news"), foundation::Value("comedy podcasts"),
                                  foundation::Value("true crime")}),
        "TNRPopularSearchTerms");
    defaults().setObject(
        foundation::Value::array({foundation::Value("abc"), foundation::Value("def")}),
        "RecentSearchTerms");
    auto root = searchRoot();
    ASSERT_TRUE(root);
    window->setFrame({0, 0, 700, 600});
    settle();
    window->setFrame({0, 0, 1024, 768});
    settle();
    EXPECT_FALSE(root->showsResults());
    // Loaded off screen at one size, shown at another.
    window->setRootViewController(nullptr);
    settle();
    window->setFrame({0, 0, 390, 844});
    auto again = searchRoot();
    window->setRootViewController(nullptr);
    settle();
    window->setFrame({0, 0, 700, 600});
    window->setRootViewController(nav);
    settle();
    EXPECT_FALSE(again->showsResults());
}

}  // namespace
}  // namespace tunora::browsetest
