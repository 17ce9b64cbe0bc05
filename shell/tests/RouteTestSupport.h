#pragma once
// A root tab bar in a window on the virtual clock, with a recorder of what the routes push
// and present, for the route, deep-link execution and page tests.
#include <memory>
#include <string>
#include <vector>

#include <atomic>
#include <mutex>
#include <thread>

#include "../../backend/tests/BackendTestSupport.h"
#include "ShellTestSupport.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"
#include "playback/PrerollManager.h"
#include "screens/browse/LibraryListVC.h"
#include "screens/browse/MyFavoritePodcastsVC.h"
#include "shell/TabBarController.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace tunora::shelltest {

// Every screen shown on a tab's navigation stack above its root, as "tab:scene".
class PushRecorder : public ui::NavigationControllerDelegate {
public:
    void navigationControllerDidShow(ui::NavigationController& nav, ui::ViewController& shown,
                                     bool) override {
        if (nav.viewControllers().size() < 2) return;
        pushes.push_back(std::to_string(tab(nav)) + ":" + sceneOf(&shown));
    }
    static std::string sceneOf(ui::ViewController* c) {
        if (dynamic_cast<PlayableTableVC*>(c)) return "Modules/StationsList";
        if (dynamic_cast<LibraryListVC*>(c)) return std::string("Radio/") + c->className();
        if (dynamic_cast<StandardTableViewController*>(c))
            return "Modules/StandardTableViewController";
        if (auto* nav = dynamic_cast<ui::NavigationController*>(c))
            if (!nav->viewControllers().empty())
                return sceneOf(nav->viewControllers().front().get());
        return c ? c->className() : "";
    }
    int tab(ui::NavigationController& nav) const {
        for (std::size_t i = 0; i < navs.size(); ++i)
            if (navs[i] == &nav) return static_cast<int>(i);
        return -1;
    }
    std::vector<ui::NavigationController*> navs;
    std::vector<std::string> pushes;
};

// The configuration a route gave a screen, by property name: the tag list's, the favourite
// podcasts' or the list module's properties.
inline foundation::Value configurationOf(ui::ViewController* c) {
    if (auto* t = dynamic_cast<StandardTableViewController*>(c)) {
        using V = foundation::Value;
        return V::dictionary(
            {{"listName", t->listName() ? V(*t->listName()) : V()},
             {"tagCategory", V(t->tagCategory())},
             {"tagType", V(t->tagType())},
             {"tagIsPodcast", V(t->tagIsPodcast())},
             {"moduleContentType", V(static_cast<long long>(t->moduleContentType()))},
             {"shouldGroupAlphabetically", V(t->shouldGroupAlphabetically())},
             {"isLongVersion", V(t->isLongVersion())}});
    }
    if (auto* f = dynamic_cast<MyFavoritePodcastsVC*>(c))
        return foundation::Value::dictionary(
            {{"isUserPlaylist", foundation::Value(f->isUserPlaylist())}});
    auto* m = dynamic_cast<PlayableTableVC*>(c);
    if (!m) return foundation::Value::dictionary();
    using V = foundation::Value;
    auto opt = [](const std::optional<std::string>& s) { return s ? V(*s) : V(); };
    return V::dictionary(
        {{"listName", V(m->listName())},
         {"isLongVersion", V(m->isLongVersion())},
         {"needsNowPlaying", V(m->needsNowPlaying())},
         {"fetchLimit", V(static_cast<long long>(m->fetchLimit()))},
         {"moduleContentType", V(m->moduleContentType())},
         {"moduleListType", V(m->moduleListType())},
         {"analyticsModule", opt(m->analyticsModule())},
         {"isPartOfSegmentedController", V(m->isPartOfSegmentedController())},
         {"showLoadingStateIfNeeded", V(m->showLoadingStateIfNeeded())},
         {"showIndices", V(m->showIndices())},
         {"fetchEntityName", opt(m->fetchEntityName())},
         {"fetchPredicate", m->fetchPredicate() ? V(m->fetchPredicate()->predicateFormat()) : V()},
         {"isBundesliga", V(m->isBundesliga())},
         {"systemName", opt(m->systemName())},
         {"hideHeader", V(m->hideHeader())}});
}

// The backend client, recording the detail requests instead of sending them; list requests
// go to the development backend the test starts.
class RecordingAPI : public RadioRestAPI {
public:
    void fetchStationForSubdomain(std::string_view subdomain, unsigned type) override {
        std::lock_guard<std::mutex> lock(mutex);
        stationRequests.push_back(std::string(subdomain) + " " + std::to_string(type));
    }
    void fetchEpisodeForId(std::string_view episodeId) override {
        std::lock_guard<std::mutex> lock(mutex);
        episodeRequests.emplace_back(episodeId);
    }
    std::mutex mutex;
    std::vector<std::string> stationRequests, episodeRequests;
};

class RouteTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server = backendtest::startBackend();
        ASSERT_TRUE(server);
        TNRAPI::resetForTesting();
        api = std::make_shared<RecordingAPI>();
        RadioRestAPI::setSharedInstanceForTesting(api);
        // A gate that does not listen: play requests are checked here, not played.
        PrerollManager::setSharedInstanceForTesting(std::make_shared<PrerollManager>());
        clock = std::make_unique<foundation::ScopedVirtualClock>();
        // No last played item: the mini player would look it up (and ask for it).
        auto& d = foundation::UserDefaults::standardUserDefaults();
        for (const char* key :
             {"recentStationSubdomain", "recentPodcastSubdomain", "recentStationTypeWasPodcast",
              "recentPodcastEpisode", "SearchScope", "PodcastRecommendations"})
            d.removeObjectForKey(key);
        delegate = makeDelegate();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
        ASSERT_TRUE(delegate->setupPersistentStoreCoordinator());
        tabs = TabBarController::create();
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        for (auto* nav : {tabs->radioNavController(), tabs->podcastNavController(),
                          tabs->favoritesNavController(), tabs->searchNavController()}) {
            recorder.navs.push_back(nav);
            nav->setDelegate(&recorder);
        }
        settle();
    }
    void TearDown() override {
        settle();
        for (auto* nav : recorder.navs) nav->setDelegate(nullptr);
        window->setRootViewController(nullptr);
        tabs.reset();
        delegate->setTabBarController(nullptr);
        // The client stops first; the catalogue ends while the stopped client is still the
        // shared one (its work may ask for it); then the client goes.
        std::shared_ptr<RadioRestAPI> client = std::move(api);
        backendtest::stopClient(client);
        backendtest::endSharedCatalogue();
        backendtest::releaseClient(client);
        PrerollManager::setSharedInstanceForTesting(nullptr);
        ShellTest::TearDown();
        clock.reset();
        if (server) server->stop();
        unsetenv(TNRAPI::kBackendURLEnv);
        TNRAPI::resetForTesting();
    }
    virtual std::shared_ptr<TNRAppDelegate> makeDelegate() {
        return std::make_shared<TNRAppDelegate>();
    }
    // Runs queued work and lets every animation end.
    void settle() {
        auto& loop = foundation::RunLoop::main();
        for (int i = 0; i < 4; ++i) {
            loop.runUntilIdle();
            loop.advance(1);
        }
        loop.runUntilIdle();
    }
    // The scene of what the root controller presents (innermost), or "".
    std::string presented() const {
        ui::ViewController* top = tabs->presentedViewController();
        if (!top) return "";
        while (top->presentedViewController()) top = top->presentedViewController();
        return PushRecorder::sceneOf(top);
    }

    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<RecordingAPI> api;
    std::unique_ptr<foundation::ScopedVirtualClock> clock;
    std::shared_ptr<TNRAppDelegate> delegate;
    ui::Window::Ptr window = ui::Window::create({0, 0, 390, 844});
    std::shared_ptr<TabBarController> tabs;
    PushRecorder recorder;
};

}  // namespace tunora::shelltest
