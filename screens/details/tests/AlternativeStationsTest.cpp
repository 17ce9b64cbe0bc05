// The alternatives sheet in its halfway presentation on virtual time: its height before and
// after the similar stations arrive, its drag and its analytics reason.
#include <gtest/gtest.h>

#include "../../../platform/ui/tests/SnapshotCheck.h"
#include "catalogue/tests/CatalogueTestSupport.h"
#include "foundation/RunLoop.h"
#include "screens/details/AlternativeStationsVC.h"
#include "store/ManagedObject.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/HalfwaysPresentationController.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Keeps the reason of each "show_sheet_stream_error" event in the order logged and drops other
// events, so a test can compare the whole list at once.
class RecordingEvents : public TNRAnalyticsHelper {
public:
    void logEventWithName(std::string_view name, const Value& parameters) override {
        if (name == "show_sheet_stream_error")
            reasons.push_back(parameters["sheet_stream_error_reason"].stringValue());
    }
    std::vector<std::string> reasons;
};

class AlternativeStationsTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        hub = std::make_shared<RecordingEvents>();
        // Installed before a sheet is presented, so that the events of its presentation land in
        // `hub`.
        TNRAnalyticsHelper::setSharedInstanceForTesting(hub);
        ui::Image::setResourceDirectories(
            {std::string(TEST_FIXTURES_DIR) + "/../../../../resources/images"});
        root = std::make_shared<ui::ViewController>();
        window = ui::Window::create({0, 0, 390, 844});
        // The program's window: strips above and below, which the sheet does not reach.
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override {
        // The root is taken out and its pending work run while the window still exists; `settle`
        // uses the window without a null check, so it must come before the reset.
        window->setRootViewController(nullptr);
        settle();
        window.reset();
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        ui::Image::setResourceDirectories({});
        CatalogueTest::TearDown();
    }
    // Runs the work already due, moves the virtual clock, runs what that made due, and then lays
    // out, so frames read afterwards are final.
    void settle(double seconds = 0) {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        if (seconds > 0) loop.advance(seconds);
        loop.runUntilIdle();
        window->layoutIfNeeded();
    }
    store::ManagedObjectPtr station(const std::string& subdomain, bool valid = true,
                                    std::string name = {}) {
        if (name.empty()) name = "Radio " + subdomain;
        store::ManagedObjectPtr s;
        // `ASSERT_TRUE` returns from this lambda only, so a failed save marks the test as failed
        // while `station` still returns the row.
        main->performAndWait([&] {
            s = insert(main, "Station", {{"subdomain", subdomain}, {"name", name}});
            s->setValueForKey("hasValidStreams", valid);
            auto stream = insert(main, "Stream", {{"streamURL", "http://h/" + subdomain + ".mp3"}});
            s->setValueForKey("streamURLs", std::vector<store::ManagedObjectPtr>{stream});
            ASSERT_TRUE(main->save().ok());
        });
        return s;
    }
    std::shared_ptr<AlternativeStationsVC> present(const store::ManagedObjectPtr& s) {
        auto sheet = std::make_shared<AlternativeStationsVC>();
        sheet->setStationMO(s);
        // Style and factory must be set before presenting, since they decide which presentation
        // controller places the sheet. The second settled afterwards lets the animation end.
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::Custom);
        sheet->setPresentationControllerFactory(HalfwaysPresentationController::factory());
        root->presentViewController(sheet, true);
        settle(1);
        return sheet;
    }
    // Names as long as the catalogue's: two lines under each card.
    void addSimilar(const store::ManagedObjectPtr& s, int count) {
        static const char* const names[] = {"Welle Sonnenstrahl 80er", "Radio Mondschein Classic",
                                            "Welle Seeblick 80er"};
        main->performAndWait([&] {
            auto set = s->mutableOrderedSetValueForKey("similarStations");
            // `station` enters `performAndWait` again from inside this block. Inserting at index 0
            // reverses the order: three stations end up as similar2, similar1, similar0.
            for (int i = 0; i < count; ++i)
                set.insertObject(station("similar" + std::to_string(i), true, names[i % 3]), 0);
            ASSERT_TRUE(main->save().ok());
        });
    }
    // Only posts the notification; the stations must be stored beforehand, as the post carries
    // just the subdomain.
    void announce(const std::string& subdomain) {
        foundation::NotificationCenter::defaultCenter().post(
            "SimilarStationsUpdated", nullptr,
            Value::dictionary({{"subdomain", Value(subdomain)}}));
    }

    // Built with the fixture, before `SetUp`, and declared first, so virtual time outlives the
    // hub, the root and the window.
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<RecordingEvents> hub;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

// In the 844-point window a height of 240 puts the top edge at 604 and a height of 402 puts it at
// 442. The sheet grows by 162 while the container grows by 180, so both are checked.
TEST_F(AlternativeStationsTest, ThreeSimilarStationsArrivingGrowTheSheetInPlace) {
    auto s = station("lost");
    auto sheet = present(s);
    EXPECT_DOUBLE_EQ(sheet->view()->frame().size.height, 240);
    EXPECT_DOUBLE_EQ(sheet->view()->frame().origin.y, 844 - 240);
    EXPECT_EQ(sheet->subtitleLabel().text(), "");
    EXPECT_DOUBLE_EQ(sheet->stationsContainerHeight(), 0);
    ui::tests::checkAgainstReference(*window, "alternatives_empty");

    // Another station's update changes nothing.
    addSimilar(s, 3);
    // The three stations are already stored at this point, so the unchanged height shows that the
    // subdomain in the notification is compared, not just that data is lacking.
    announce("other");
    settle(2);
    EXPECT_DOUBLE_EQ(sheet->view()->frame().size.height, 240);

    announce("lost");
    settle(2);
    EXPECT_DOUBLE_EQ(sheet->view()->frame().size.height, 402);
    EXPECT_DOUBLE_EQ(sheet->view()->frame().origin.y, 844 - 402);
    // `pointOrigin` has to move to 442 along with the frame; a value left at 604 would no longer
    // match where the sheet rests.
    EXPECT_DOUBLE_EQ(sheet->pointOrigin().y, 844 - 402);
    EXPECT_FALSE(sheet->subtitleLabel().text().empty());
    EXPECT_DOUBLE_EQ(sheet->stationsContainerHeight(), 180);
    ui::tests::checkAgainstReference(*window, "alternatives_revealed");
}

// The sheet is 240 high, so a third is 80: a drag of 81 dismisses even at speed 0, while 60 at
// speed 100 snaps back. The flick covers only 20 points and is dismissed for its speed of 1300.
TEST_F(AlternativeStationsTest, DragsSnapBackOrDismiss) {
    struct Case {
        const char* name;
        double translation, velocity;
        bool dismissed;
    } cases[] = {{"slow quarter", 60, 100, false},
                 {"fast flick", 20, 1300, true},
                 {"past a third", 81, 0, true},
                 {"upward", -100, -2000, false}};
    for (const auto& c : cases) {
        // The first two letters of the case name keep the subdomains apart: "ssl", "sfa", "spa"
        // and "sup".
        auto sheet = present(station(std::string("s") + c.name[0] + c.name[1]));
        const double y = sheet->view()->frame().origin.y;
        sheet->panGestureChanged(c.translation);
        // An upward drag is clamped: a translation of -100 leaves the sheet at `y`.
        EXPECT_DOUBLE_EQ(sheet->view()->frame().origin.y, y + std::max(0.0, c.translation))
            << c.name;
        sheet->panGestureEnded(c.translation, c.velocity);
        settle(1);
        EXPECT_EQ(root->presentedViewController() == nullptr, c.dismissed) << c.name;
        if (!c.dismissed) {
            EXPECT_DOUBLE_EQ(sheet->view()->frame().origin.y, y) << c.name;
            // A sheet that snapped back must be removed by hand, or the root would still be
            // presenting it when the next case starts.
            root->dismissViewControllerAnimated(false);
            settle(1);
        }
    }
}

// The stations differ only in the valid-streams flag, and the first sheet is dismissed before the
// second is presented. The exact list also shows that each presentation logs one reason.
TEST_F(AlternativeStationsTest, TheReasonTellsAStationWithoutValidStreams) {
    present(station("broken", false));
    root->dismissViewControllerAnimated(false);
    settle(1);
    present(station("failing", true));
    EXPECT_EQ(hub->reasons, (std::vector<std::string>{"no_valid_streams_flag", "streaming_error"}));
}

}  // namespace
}  // namespace tunora::testing
