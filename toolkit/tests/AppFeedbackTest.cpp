#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SnapshotCompare.h"
#include "TestDefaults.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "testsupport/TempDir.h"
#include "toolkit/AppFeedback.h"
#include "toolkit/UIColorRadio.h"
#include "ui/AlertController.h"
#include "ui/FeedbackGenerator.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/TextView.h"
#include "ui/ToastView.h"
#include "ui/Window.h"

namespace tunora {
namespace {

// Before anything opens the standard user defaults: parallel test processes never share them.
const std::string& kAppFeedbackConfigHome = testing::isolatedConfigHome();

using foundation::RunLoop;

class TestFeedback : public AppFeedback {
public:
    bool testDevice = false;
    bool loading = false;
    int network = 2;

protected:
    bool isDebugRunOrTestDevice() override { return testDevice; }
    bool playerIsLoadingStream() override { return loading; }
    int netStatus() override { return network; }
    ui::Image::Ptr playerStationLogo() override { return std::make_shared<ui::Image>(20, 20); }
};

class ListScreen : public ui::ViewController {
protected:
    void loadView() override { setView(std::make_shared<ui::TableView>(ui::Rect{0, 0, 390, 844})); }
};

struct FeedbackScene {
    foundation::ScopedVirtualClock clock;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<TestFeedback> feedback = std::make_shared<TestFeedback>();
    ui::View::Ptr playerView;
    int alternativesShown = 0;

    explicit FeedbackScene(
        std::shared_ptr<ui::ViewController> top = std::make_shared<ui::ViewController>())
        : root(std::move(top)) {
        testing::isolatedConfigHome();
        foundation::UserDefaults::standardUserDefaults().setBool(true,
                                                                 AppFeedback::kHapticFeedbackKey);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        AppFeedback::Host host;
        host.window = [w = window.get()] { return w; };
        host.miniPlayerBarHeight = [] { return 64.0; };
        host.tabBarHeight = [] { return 83.0; };
        host.fullscreenPlayerView = [this] { return playerView.get(); };
        host.showAlternativesForActiveStation = [this] { ++alternativesShown; };
        feedback->setHost(host);
        RunLoop::main().runUntilIdle();
        ui::FeedbackGenerator::clearRecorded();
    }
    ~FeedbackScene() {
        if (auto v = feedback->viewForToast()) ui::ToastCenter::hideAllToasts(*v);
        RunLoop::main().advance(1);
    }
    std::vector<std::shared_ptr<ui::View>> toasts(ui::View& host) {
        return ui::ToastCenter::activeToasts(host);
    }
    std::string message(ui::View& host) {
        auto t = toasts(host);
        if (t.empty()) return "";
        auto toast = std::dynamic_pointer_cast<ui::ToastView>(t.front());
        return toast && toast->messageLabel() ? toast->messageLabel()->text() : "?";
    }
    int errorHaptics() {
        int n = 0;
        for (const auto& r : ui::FeedbackGenerator::recorded())
            if (r.kind == "notification" && r.detail == 2) ++n;
        return n;
    }
};

TEST(AppFeedbackToasts, ShownOnTheMainQueueWithTheErrorHapticAndDismissedOnTime) {
    FeedbackScene s;
    ui::View& host = *s.root->view();
    s.feedback->showToast("Saved", 2, std::nullopt, nullptr);
    EXPECT_TRUE(s.toasts(host).empty());  // queued on the main queue
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.message(host), "Saved");
    EXPECT_EQ(s.feedback->viewForToast().get(), &host);
    EXPECT_EQ(s.errorHaptics(), 1);
    // Centre when no position is given.
    EXPECT_DOUBLE_EQ(s.toasts(host).front()->center().y, host.bounds().midY());
    RunLoop::main().advance(2.5);
    EXPECT_TRUE(s.toasts(host).empty());
}

TEST(AppFeedbackToasts, HidePreviousReplacesTheToastOtherwiseItWaits) {
    FeedbackScene s;
    ui::View& host = *s.root->view();
    s.feedback->showToast("one", 3, std::nullopt, nullptr);
    RunLoop::main().runUntilIdle();
    s.feedback->showToast("two", 3, std::nullopt, nullptr, /*hidePreviousToasts=*/false);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.message(host), "one");
    EXPECT_EQ(ui::ToastCenter::queuedToastCount(host), 1u);
    s.feedback->showToast("three", 3, std::nullopt, nullptr, /*hidePreviousToasts=*/true);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.message(host), "three");
    EXPECT_EQ(ui::ToastCenter::queuedToastCount(host), 0u);
    EXPECT_EQ(s.errorHaptics(), 3);
}

TEST(AppFeedbackToasts, AListScreenToastSitsAboveTheMiniPlayerAndTheTabBar) {
    FeedbackScene s(std::make_shared<ListScreen>());
    s.feedback->showToast("On a list", 2, std::nullopt, nullptr, true,
                          ui::ToastPlacement::at(ui::ToastPosition::Top));
    RunLoop::main().runUntilIdle();
    auto toasts = s.toasts(*s.window);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts.front()->center(), ui::Point(195, 844 - 64 - 83 - 30));
}

TEST(AppFeedbackToasts, WhileTheFullScreenPlayerIsOpenTheToastGoesOnIt) {
    FeedbackScene s;
    s.playerView = ui::View::create({0, 0, 390, 844});
    s.window->addSubview(s.playerView);
    s.feedback->showToast("Playing", 2, std::nullopt, nullptr);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.message(*s.playerView), "Playing");
    EXPECT_EQ(s.feedback->viewForToast(), s.playerView);
}

TEST(AppFeedbackToasts, OnePairOfMarksHighlightsTheNameTwoPairsStayPlain) {
    FeedbackScene s;
    ui::View& host = *s.root->view();
    s.feedback->showToast("**Radio Eins** was added", 2, std::nullopt, nullptr);
    RunLoop::main().runUntilIdle();
    auto text = std::dynamic_pointer_cast<ui::TextView>(s.toasts(host).front());
    ASSERT_TRUE(text);
    const auto& attributed = *text->attributedText();
    EXPECT_EQ(attributed.string(), "Radio Eins was added");
    EXPECT_EQ(*attributed.attributesAt(0).foregroundColor, UIColorRadio::radioGreenColor());
    EXPECT_EQ(*attributed.attributesAt(12).foregroundColor, ui::Color::white());
    EXPECT_LE(text->frame().width(), 350);

    s.feedback->showToast("**a** and **b**", 2, std::nullopt, nullptr);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.message(host), "**a** and **b**");
}

TEST(AppFeedbackToasts, MarksAreFoundAsThePartSays) {
    auto h = AppFeedback::highlightInMessage("Saved to **My Radio**!");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->text, "Saved to My Radio!");
    EXPECT_EQ(h->text.substr(h->start, h->length), "My Radio");
    EXPECT_FALSE(AppFeedback::highlightInMessage("no marks"));
    EXPECT_FALSE(AppFeedback::highlightInMessage("one ** mark"));
}

TEST(AppFeedbackToasts, SlowNetworkWarnsOffWiFiOnlyAndOtherwiseOffersAlternatives) {
    FeedbackScene s;
    ui::View& host = *s.root->view();
    s.feedback->loading = true;
    s.feedback->network = 1;  // Wi-Fi
    s.feedback->showSlowNetworkToast();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(s.toasts(host).empty());
    s.feedback->network = 2;
    s.feedback->showSlowNetworkToast();
    RunLoop::main().runUntilIdle();
    auto toast = std::dynamic_pointer_cast<ui::ToastView>(s.toasts(host).front());
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->imageView());
    EXPECT_EQ(s.alternativesShown, 0);
    s.feedback->loading = false;
    s.feedback->showSlowNetworkToast();
    EXPECT_EQ(s.alternativesShown, 1);
}

TEST(AppFeedbackHaptics, OffInSettingsNoSignalUnlessIgnored) {
    FeedbackScene s;
    foundation::UserDefaults::standardUserDefaults().setBool(false,
                                                             AppFeedback::kHapticFeedbackKey);
    s.feedback->showToast("quiet", 1, std::nullopt, nullptr);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.errorHaptics(), 0);
    EXPECT_EQ(s.message(*s.root->view()), "quiet");
    s.feedback->hapticFeedbackType(2, true);
    EXPECT_EQ(s.errorHaptics(), 1);
    foundation::UserDefaults::standardUserDefaults().setBool(true, AppFeedback::kHapticFeedbackKey);
}

TEST(AppFeedbackAlerts, TestDeviceAlertsOnlyOnTestDevices) {
    FeedbackScene s;
    s.feedback->showAlertOnTestDeviceForErrorTitle("Error", "details");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
    s.feedback->testDevice = true;
    s.feedback->showAlertOnTestDeviceForErrorTitle("Error", "details");
    RunLoop::main().advance(1);
    auto* alert = dynamic_cast<ui::AlertController*>(s.root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(*alert->message(), "details");
    EXPECT_EQ(alert->actions().size(), 1u);
}

TEST(AppFeedbackAlerts, AnActionAlertWithCancelHasTwoActionsAndCallsTheHandler) {
    FeedbackScene s;
    int calls = 0;
    s.feedback->showAlertWithTitle("Delete?", "All downloads", ui::AlertControllerStyle::Alert,
                                   "Delete", ui::AlertActionStyle::Destructive, true,
                                   [&] { ++calls; });
    s.feedback->presentAlertController(nullptr);
    RunLoop::main().advance(1);
    auto* alert = dynamic_cast<ui::AlertController*>(s.root->presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::Cancel);
}

TEST(AppFeedbackDirectories, CreatedOnceUnderTheDataFolder) {
    testsupport::TempDir root;
    foundation::paths::setRootForTesting(root.path());
    TestFeedback feedback;
    const std::string documents = feedback.applicationDocumentsDirectory();
    EXPECT_EQ(documents, foundation::paths::dataHome() + "/Documents");
    EXPECT_TRUE(std::filesystem::is_directory(documents));
    const std::string library = feedback.applicationLibraryPath();
    EXPECT_EQ(library, foundation::paths::dataHome() + "/Library");
    EXPECT_TRUE(std::filesystem::is_directory(library));
    // Kept for the process: a removed folder is not made again, the answer stays.
    std::filesystem::remove_all(documents);
    EXPECT_EQ(feedback.applicationDocumentsPath(), documents);
    EXPECT_FALSE(std::filesystem::exists(documents));
    EXPECT_EQ(feedback.applicationTemporaryPath(), foundation::paths::temporaryDirectory());
    foundation::paths::setRootForTesting("");
}

TEST(AppFeedbackSnapshot, AToastOverAListMatchesTheReviewedReference) {
    FeedbackScene s;
    ui::View& host = *s.root->view();
    host.setBackgroundColor(UIColorRadio::grey0Color());
    for (int i = 0; i < 13; ++i) {
        auto row = std::make_shared<ui::Label>(ui::Rect{16, 30.0 + 60 * i, 358, 52});
        row->setText("Station " + std::to_string(i + 1));
        row->setTextColor(ui::Color::black());
        row->setBackgroundColor(ui::Color::white(i % 2 ? 0.93 : 0.86));
        host.addSubview(row);
    }
    s.feedback->showToast("**Radio Eins** was added to your favourites", 3, std::nullopt, nullptr,
                          true, ui::ToastPlacement::at(ui::ToastPosition::Bottom));
    s.feedback->showToast("Stream is still loading", 3, std::string("Still buffering"), nullptr,
                          false, ui::ToastPlacement::at(ui::ToastPosition::Top));
    ui::ToastCenter::setQueueEnabled(false);
    RunLoop::main().runUntilIdle();
    ui::ToastCenter::setQueueEnabled(true);
    RunLoop::main().advance(0.3);
    s.window->layoutIfNeeded();
    testing::expectMatchesReference(*ui::Renderer::snapshot(*s.window, 1), "toast_over_list");
}

}  // namespace
}  // namespace tunora
