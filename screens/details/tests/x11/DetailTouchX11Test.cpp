// The station page in the SDL window on a private X display, driven through XTEST as a person
// would: a pull stretches the stage and refreshes the station (its throttles cleared first),
// a click on the info box opens it and a second one shuts it, the bell of a podcast makes it
// a subscribed favourite, a drag of an episode's slider stores the new position; a finger
// held on the stage copies the item's id on a test device, a click on the partner image is
// reported to the ad, and the window resized by X dismisses the bell's tooltip and moves the
// short page's end padding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "../../../../catalogue/tests/CatalogueStoreStack.h"
#include "../../../../lists/tests/ListTestSupport.h"
#include "XWindowResize.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "measurement/TNRSponsoredNativeAd.h"
#include "screens/details/DetailScenes.h"
#include "screens/details/EpisodeDetailsVC.h"
#include "screens/details/ExpandableInfoViewController.h"
#include "screens/details/PlayerProgressSlider.h"
#include "screens/details/PodcastDetailsVC.h"
#include "screens/details/StationDetailsVC.h"
#include "services/CustomNativeAd.h"
#include "testsupport/XInput.h"
#include "testsupport/XvfbDisplay.h"
#include "toolkit/AnimatedButton.h"
#include "toolkit/AppFeedback.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Pasteboard.h"
#include "ui/ProgramLauncher.h"
#include "ui/ScrollView.h"
#include "ui/ToastCenter.h"
#include "ui/TooltipView.h"
#include "ui/Window.h"
#include "ui/WindowHost.h"

namespace tunora::liststest {
namespace {

using foundation::RunLoop;
using foundation::Value;
using testsupport::XInput;

// Each test gets a display, a data directory, a store and a recording API of its own. The page
// lives on the test's thread, so it only reacts while a test runs the main loop; that is why every
// input is followed by a runUntil.
class DetailTouchX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the test is skipped, not failed. TearDown still runs after a skip,
        // with host, nav, window and input all null and root empty, hence its checks.
        if (auto why = display.start(displayOptions); !why.empty()) GTEST_SKIP() << why;
        input = std::make_unique<XInput>(display.name());
        ASSERT_TRUE(input->isOpen()) << input->error();
        // mkdtemp writes the unique suffix over the six X's in place, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/details-x11-XXXXXX";
        root = mkdtemp(tmpl);
        // Set before the store opens and any page is built, so that paths asked for from here on
        // lie under the temporary directory.
        foundation::paths::setRootForTesting(root);
        ASSERT_TRUE(stack.open().empty());
        RadioRestAPI::setSharedInstanceForTesting(api);
        DetailScenes::registerScenes();
    }
    void TearDown() override {
        // Taken apart from the outside in: the host leaves the loop before it is destroyed, then
        // the controllers are unhooked from each other and released. The display is stopped after
        // the host and the input that talk to it are gone.
        if (host) host->detachFromRunLoop();
        host.reset();
        if (nav) nav->setViewControllers({}, false);
        if (window) window->setRootViewController(nullptr);
        nav.reset();
        window.reset();
        // Work the released pages left in the queue runs here, while the API and the store are
        // still in place.
        RunLoop::main().runUntilIdle();
        input.reset();
        display.stop();
        // An empty root means SetUp stopped before it replaced the shared objects, so there is
        // nothing to put back.
        if (!root.empty()) {
            testing::stopClient(api);
            RadioRestAPI::setSharedInstanceForTesting(nullptr);
            EntityManager::setSharedInstanceForTesting(nullptr);
            foundation::paths::setRootForTesting("");
            // With an error code, remove_all reports a failed removal instead of throwing out of
            // TearDown.
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }

    // Inserts and saves a plain radio station. Its description is long enough for the info box to
    // have something to expand, which the test of the box asserts before it clicks, and the
    // website is what its button needs.
    store::ManagedObjectPtr station() {
        auto s = stack.main->insertNewObjectForEntityForName("Station");
        s->setValueForKey("subdomain", Value("beta"));
        s->setValueForKey("name", Value("Radio Beta"));
        s->setValueForKey("isPodcastStation", Value(false));
        s->setValueForKey(
            "descriptionText",
            Value("<p>The news and the best music of the region, around the clock, with reports "
                  "from every town, the weather every half hour and the traffic on every road "
                  "of the region, day and night.</p>"));
        s->setValueForKey("website", Value("https://beta.example.com/"));
        s->setValueForKey("similarStationsFetched", Value(true));
        EXPECT_TRUE(stack.main->save().ok());
        return s;
    }
    // Shows the page on a navigation stack in the window host and finds its X window.
    void open(const std::shared_ptr<ui::ViewController>& page) {
        // The assertions below leave only this method, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise a test would go on with no X window. The page is
        // pushed onto an empty first controller and so is not the root of its stack.
        window = ui::Window::create({0, 0, 390, 844});
        nav = ui::NavigationController::create(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(page, false);
        host = std::make_unique<ui::WindowHost>(window);
        auto opened = host->open();
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        host->attachToRunLoop();
        // The host runs inside the test's own process, so the process id finds the window. The
        // assignment sits in the condition: the search is repeated on each pass until it gives a
        // value, for up to ten seconds.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return (xwindow = input->findWindowOfProcess(::getpid())).has_value(); }, 10));
        // Read once; sx and sy add it to every later point. Were the window to move on the display
        // afterwards, clicks would miss.
        origin = *input->geometry(*xwindow);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return host->framesPresented() > 0; }, 10));
        // The condition never holds, so this simply runs the loop for the whole 0.3 s. The same
        // form is used as a pause throughout the tests.
        RunLoop::main().runUntil([] { return false; }, 0.3);  // appearance ends
    }
    // One point of the page is taken as one pixel of the display. With the window at x = 10, a
    // page x of 195.4 becomes 10 + 195 = 205.
    int sx(double x) const { return origin.x + int(std::lround(x)); }
    int sy(double y) const { return origin.y + int(std::lround(y)); }
    // The result holds only for the present layout, so ask again after the view has moved or
    // grown.
    ui::Point centreInWindow(ui::View& v) {
        const auto b = v.bounds();
        return v.convertPointToView({b.size.width / 2, b.size.height / 2}, window.get());
    }
    // A slow finger from one point to another, resting before it lifts (no fling), beside
    // the main loop; `watch` runs on the loop meanwhile. Returns once the loop has taken
    // every event and `settled` holds.
    void slowDrag(ui::Point from, ui::Point to, const std::function<bool()>& settled,
                  const std::function<void()>& watch = {}) {
        // Written by the finger's thread and read by the loop's, hence atomic.
        std::atomic<bool> done = false;
        // The finger opens a connection of its own, so the two threads never share one. Both
        // points are copied; the rest is captured by reference, which is sound because the thread
        // is joined before this method returns.
        std::thread finger([&, from, to] {
            XInput hand(display.name());
            hand.moveTo(sx(from.x), sy(from.y));
            hand.press();
            // Twenty steps of 25 ms make a drag of about half a second. A pull from y = 300 to 620
            // moves 16 points a step and passes 460 at the tenth.
            for (int i = 1; i <= 20; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                hand.moveTo(sx(from.x + (to.x - from.x) * i / 20),
                            sy(from.y + (to.y - from.y) * i / 20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            hand.release();
            done = true;
        });
        // The watcher is called each time the loop checks the condition, so it sees values that
        // exist only during the drag. The result is not checked here: after 20 s without settling,
        // the caller's own expectations decide.
        RunLoop::main().runUntil(
            [&] {
                if (watch) watch();
                return done.load() && settled();
            },
            20);
        // Must come before the captured locals go out of scope; destroying a thread that is still
        // joinable would also end the process.
        finger.join();
        RunLoop::main().runUntil([] { return false; }, 0.5);
    }

    // Resizes the page's X window, as a person dragging its edge would.
    void resizeWindow(int width, int height) {
        // Needs the window id found by open(). The request goes to the X server and not to the ui
        // window, so the new size reaches the page only by way of the running loop.
        ASSERT_TRUE(resizeXWindow(display.name(), *xwindow, width, height));
        // Waits for the window's frame to take the new size, so that a caller never measures the
        // old layout.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return window->frame().size == ui::Size(width, height); }, 10));
        RunLoop::main().runUntil([] { return false; }, 0.3);
    }
    store::ManagedObjectPtr podcast() {
        auto pod = stack.main->insertNewObjectForEntityForName("Station");
        pod->setValueForKey("subdomain", Value("pod"));
        pod->setValueForKey("name", Value("Podcast Pod"));
        pod->setValueForKey("isPodcastStation", Value(true));
        EXPECT_TRUE(stack.main->save().ok());
        return pod;
    }

    // Read by SetUp when it starts the display, so a derived fixture has to change it before
    // calling the base SetUp.
    testsupport::XvfbDisplay::Options displayOptions;
    testsupport::XvfbDisplay display;
    std::unique_ptr<XInput> input;
    std::string root;
    testing::CatalogueStoreStack stack;
    // The same object is installed as the shared API, so the calls the page makes can be counted
    // here.
    std::shared_ptr<RecordingAPI> api = std::make_shared<RecordingAPI>();
    ui::Window::Ptr window;
    std::shared_ptr<ui::NavigationController> nav;
    std::unique_ptr<ui::WindowHost> host;
    // Empty until open() has found the window.
    std::optional<XInput::WindowId> xwindow;
    XInput::Geometry origin;
};

TEST_F(DetailTouchX11, PullingThePageDownStretchesTheStageAndRefreshesTheStation) {
    auto page = std::make_shared<StationDetailsVC>();
    page->setStationMO(station());
    ASSERT_NO_FATAL_FAILURE(open(page));
    // Opening the page may already have asked for the station, so the refresh is recognised by a
    // rise over this count and not by a fixed number.
    const auto fetchedBefore = api->count("station beta");
    ASSERT_EQ(api->count("resetThrottling beta"), 0u);
    // Keeps the largest value seen, because the constraint falls back once the finger lifts and
    // would show nothing of the pull afterwards.
    double stretch = 1;
    slowDrag(
        {195, 300}, {195, 620}, [&] { return !page->scrollView().isDragging(); },
        [&] { stretch = std::max(stretch, page->stageBgHeightConstraint()); });
    // While pulled the stage background grew by twice the pull.
    EXPECT_GT(stretch, 100);
    // The refresh cleared the station's throttles, then asked for it again.
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return api->count("station beta") > fetchedBefore; }, 10));
    EXPECT_EQ(api->count("resetThrottling beta"), 1u);
    const auto calls = api->snapshot();
    // The size of the list stands for "not found". For the calls "station beta", "resetThrottling
    // beta", "station beta", reset becomes 1 and refetch 2: the first request is passed over since
    // it precedes the reset. Without any reset both stay at the size and the comparison fails.
    std::size_t reset = calls.size(), refetch = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "resetThrottling beta" && reset == calls.size()) reset = i;
        // Compares only the start of the entry, so text after the subdomain does not matter.
        if (calls[i].rfind("station beta", 0) == 0 && i > reset) refetch = std::min(refetch, i);
    }
    EXPECT_LT(reset, refetch);
    // At rest again, the stage is back to its size.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return page->stageBgHeightConstraint() <= 1; }, 10));
}

TEST_F(DetailTouchX11, ClickingTheInfoBoxOpensItAndASecondClickShutsIt) {
    auto page = std::make_shared<StationDetailsVC>();
    page->setStationMO(station());
    ASSERT_NO_FATAL_FAILURE(open(page));
    auto& box = page->stationInfoVC();
    ASSERT_TRUE(box.gotContentToExpand());
    ASSERT_FALSE(box.isExpanded());
    // Taken before the first click, as the measure for both the opening and the return to the
    // closed size.
    const double collapsed = box.view()->frame().size.height;
    auto p = centreInWindow(*box.view());
    input->click(sx(p.x), sy(p.y));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return box.isExpanded(); }, 10));
    // The open box is taller and shows the website button once the animation ended.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return box.view()->frame().size.height > collapsed && !box.websiteBtn().isHidden(); },
        10));
    // Computed anew, because the centre of the open box lies elsewhere than that of the closed
    // one.
    p = centreInWindow(*box.view());
    input->click(sx(p.x), sy(p.y));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !box.isExpanded(); }, 10));
    // The height is compared with half a point of tolerance, since an animated layout need not end
    // on the identical floating-point value.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return std::abs(box.view()->frame().size.height - collapsed) < 0.5; }, 10));
    EXPECT_TRUE(box.websiteBtn().isHidden());
}

TEST_F(DetailTouchX11, TheBellMakesThePodcastASubscribedFavourite) {
    auto pod = stack.main->insertNewObjectForEntityForName("Station");
    pod->setValueForKey("subdomain", Value("pod"));
    pod->setValueForKey("name", Value("Podcast Pod"));
    pod->setValueForKey("isPodcastStation", Value(true));
    ASSERT_TRUE(stack.main->save().ok());
    auto page = std::make_shared<PodcastDetailsVC>();
    page->setPodcastMO(pod);
    ASSERT_NO_FATAL_FAILURE(open(page));
    ASSERT_TRUE(page->pushButton());
    // Makes sure the bookmark found later comes from the click and was not there from the start.
    ASSERT_FALSE(PlayingInfo::isStationBookmark(pod));
    auto p = centreInWindow(*page->pushButton());
    input->click(sx(p.x), sy(p.y));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return PlayingInfo::isStationBookmark(pod); }, 10));
    EXPECT_TRUE(pod->valueForKey("pushNewEpisodes").boolValue());
    // A second later, with the store's notifications handled, the bell is still on.
    RunLoop::main().runUntil([] { return false; }, 1.2);
    EXPECT_TRUE(page->pushButton()->isSelected());
}

TEST_F(DetailTouchX11, DraggingTheSliderOfAnEpisodeNotLoadedStoresThePosition) {
    auto pod = stack.main->insertNewObjectForEntityForName("Station");
    pod->setValueForKey("subdomain", Value("pod"));
    pod->setValueForKey("name", Value("Podcast Pod"));
    pod->setValueForKey("isPodcastStation", Value(true));
    auto e = stack.main->insertNewObjectForEntityForName("PodcastEpisode");
    e->setValueForKey("id", Value("e1"));
    e->setValueForKey("title", Value("Episode e1"));
    e->setValueForKey("streamURL", Value("http://127.0.0.1:9/e1.mp3"));
    e->setValueForKey("duration", Value("10:00"));
    // 60 s of a duration of 10:00, that is 60 / 600 = 0.1 of the track: the place where the drag
    // below has to take hold of the thumb.
    e->setValueForKey("lastPlayedPosition", Value(60.0));
    e->setValueForKey("station", pod);
    ASSERT_TRUE(stack.main->save().ok());
    auto page = std::make_shared<EpisodeDetailsVC>();
    page->setEpisodeMO(e);
    ASSERT_NO_FATAL_FAILURE(open(page));
    auto& slider = page->progressSlider();
    const auto b = slider.bounds();
    // From the thumb at 1:00 of 10:00 to three quarters of the track.
    const auto from = slider.convertPointToView({b.size.width * 0.1, b.midY()}, window.get());
    const auto to = slider.convertPointToView({b.size.width * 0.75, b.midY()}, window.get());
    // Settled once the page itself says the drag is over, not merely when the button was released.
    slowDrag(from, to, [&] { return !page->isProgressDragging(); });
    // The thumb ends near three quarters (the track is inset by the thumb); the stored
    // position is where it ended, of the episode's 600 s.
    EXPECT_GT(slider.value(), 0.7);
    EXPECT_LT(slider.value(), 0.86);
    // Six seconds are one hundredth of the 600 s. With the slider ending at 0.78 the position
    // should be 468 s, and anything between 462 and 474 passes.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            return std::abs(e->valueForKey("lastPlayedPosition").doubleValue() -
                            600 * slider.value()) < 6;
        },
        10))
        << e->valueForKey("lastPlayedPosition").doubleValue() << " " << slider.value();
}

// The texts of the toasts shown now.
std::vector<std::string> toastTexts() {
    std::vector<std::string> out;
    // With no view to show toasts in there are no texts, and the list comes back empty.
    auto host = AppFeedback::sharedInstance().viewForToast();
    if (!host) return out;
    // A std::function, because the lambda has to call itself by name to go down through the
    // subviews. Labels without text are left out.
    std::function<void(const ui::View&)> collect = [&](const ui::View& v) {
        if (auto* label = dynamic_cast<const ui::Label*>(&v); label && !label->text().empty())
            out.push_back(label->text());
        for (const auto& sub : v.subviews()) collect(*sub);
    };
    for (const auto& toast : ui::ToastCenter::activeToasts(*host)) collect(*toast);
    return out;
}

TEST_F(DetailTouchX11, AFingerHeldOnTheStageCopiesThePodcastsIdOnATestDevice) {
    // Replaced before the page is created, so the page meets the test device from its first use of
    // the helper.
    TNRAnalyticsHelper::setSharedInstanceForTesting(
        std::make_shared<TNRAnalyticsHelper>(TNRAnalyticsHelper::Options{true, false, {}}));
    // Emptied first: both checks below ask whether there is any string at all, and one left over
    // would spoil them.
    ui::Pasteboard::general().resetForTesting();
    auto page = std::make_shared<PodcastDetailsVC>();
    page->setPodcastMO(podcast());
    ASSERT_NO_FATAL_FAILURE(open(page));
    const auto p = centreInWindow(page->stageInfoLabel());
    // A click is no long press.
    input->click(sx(p.x), sy(p.y));
    // Long enough for a wrongly recognised long press to show up before the pasteboard is looked
    // at.
    RunLoop::main().runUntil([] { return false; }, 0.8);
    EXPECT_FALSE(ui::Pasteboard::general().string());
    // The button stays down while the loop runs, and that is what turns this press into a long
    // one.
    input->moveTo(sx(p.x), sy(p.y));
    input->press();
    // Kept in a variable and asserted only after the release, so that a failure does not leave the
    // test with the button still held.
    const bool copied =
        RunLoop::main().runUntil([] { return ui::Pasteboard::general().string().has_value(); }, 5);
    input->release();
    RunLoop::main().runUntil([] { return false; }, 0.2);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*ui::Pasteboard::general().string(), "pod");
    const auto texts = toastTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "pod"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Share podcast"), texts.end());
    TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
}

// Takes the place of the program launcher: it starts nothing and keeps the last argument of each
// command, which for an opened page is its address. The command must not be empty, as back() needs
// an element.
class RecordingLauncher : public ui::ProgramLauncher {
public:
    bool launch(const std::vector<std::string>& argv, const std::string&) override {
        opened.push_back(argv.back());
        return true;
    }
    // Says yes to every program, so the outcome does not depend on what the machine has installed.
    bool isAvailable(const std::string&) const override { return true; }
    std::vector<std::string> opened;
};

TEST_F(DetailTouchX11, ClickingThePartnerImageReportsTheClickAndOpensThePartner) {
    // The shared application is cleared before the recording launcher goes in, and again at the
    // end, so that no other test meets this launcher.
    ui::Application::shared().resetForTesting();
    auto launcher = std::make_shared<RecordingLauncher>();
    ui::Application::shared().setLauncher(launcher);
    // A partner image 300 x 60 as the ad loader stores it.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    auto png = std::make_shared<ui::Image>(300, 60)->pngData();
    ASSERT_TRUE(png.ok());
    // The image and the ad are both in place before the page is made, so the button can already be
    // visible when the page has opened.
    defaults.setObject(Value(png.value()), "PartnerStationImage");
    auto native = std::make_shared<services::CustomNativeAd>(
        "partner", "/1234/DE_MOBILE_Partnerintegration",
        std::map<std::string, std::string>{{"Webview", "https://partner.example.com/page"},
                                           {"PartnerText", "Our partner"},
                                           {"OpenIn", "Browser"}},
        std::map<std::string, ui::Image::Ptr>{}, "", "");
    api->setNativeAdStation(std::make_shared<TNRSponsoredNativeAd>(native));
    auto page = std::make_shared<StationDetailsVC>();
    page->setStationMO(station());
    ASSERT_NO_FATAL_FAILURE(open(page));
    ASSERT_FALSE(page->partnerButton().isHidden());
    // The impression belongs to showing the image, so it is counted once before any click has
    // happened.
    EXPECT_EQ(native->callLog().count("recordImpression"), 1u);
    const auto p = centreInWindow(page->partnerButton());
    input->click(sx(p.x), sy(p.y));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return native->callLog().count("performClick") > 0; }, 10));
    // The wait above ends at the first click reported; this makes sure there was not a second one.
    EXPECT_EQ(native->callLog().count("performClick"), 1u);
    EXPECT_EQ(native->callLog().last("performClick")->arguments["asset"].stringValue(),
              "PartnerImage");
    // The address is the ad's "Webview" text, handed to the launcher exactly once.
    EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://partner.example.com/page"});
    api->setNativeAdStation(nullptr);
    defaults.removeObjectForKey("PartnerStationImage");
    ui::Application::shared().resetForTesting();
}

TEST_F(DetailTouchX11, ResizingTheWindowDismissesTheBellsTooltip) {
    auto page = std::make_shared<PodcastDetailsVC>();
    page->setPodcastMO(podcast());
    ASSERT_NO_FATAL_FAILURE(open(page));
    auto p = centreInWindow(*page->pushButton());
    input->click(sx(p.x), sy(p.y));
    // The tooltip may not exist until the bell is clicked, so the pointer is tested before it is
    // asked anything.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return page->pushTooltip() && page->pushTooltip()->isPresented(); }, 10));
    // Started only once the tooltip is up; the time includes the resize and the pause that follows
    // it.
    const auto shown = std::chrono::steady_clock::now();
    // A larger phone: the same size classes.
    ASSERT_NO_FATAL_FAILURE(resizeWindow(414, 896));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !page->pushTooltip()->isPresented(); }, 10));
    // Gone with the resize, well before its own five seconds.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count(), 4);
    // Losing the tooltip does not undo the click: the bell stays on.
    EXPECT_TRUE(page->pushButton()->isSelected());
}

class TallDetailTouchX11 : public DetailTouchX11 {
protected:
    void SetUp() override {
        // Has to precede the base SetUp, which starts the display with these options. A height of
        // 2600 leaves room for the window of 2400 used below.
        displayOptions.height = 2600;
        DetailTouchX11::SetUp();
    }
};

// A podcast page shorter than its window ends with padding down to the window's bottom,
// also after the window was made taller.
TEST_F(TallDetailTouchX11, AShortPodcastPageIsPaddedToTheBottomOfItsWindow) {
    auto page = std::make_shared<PodcastDetailsVC>();
    page->setPodcastMO(podcast());
    ASSERT_NO_FATAL_FAILURE(open(page));
    ASSERT_NO_FATAL_FAILURE(resizeWindow(390, 2400));
    auto& padding = page->paddingViewForRubberbandEffect();
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            // The padding must both exist and end at the window's bottom. Starting at y = 900, for
            // example, it would have to be 1500 high to reach 2400.
            return padding.frame().size.height > 0 &&
                   std::abs(padding.frame().origin.y + padding.frame().size.height - 2400) < 0.5;
        },
        10))
        << padding.frame().origin.y << " + " << padding.frame().size.height;
    // The content is just as high as the window: the padding fills the gap without adding anything
    // to scroll.
    EXPECT_NEAR(page->scrollView().contentSize().height, 2400, 0.5);
}

}  // namespace
}  // namespace tunora::liststest
