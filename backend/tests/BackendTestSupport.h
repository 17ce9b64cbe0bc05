#pragma once
// A catalogue store on disk in a temporary root, the development backend on a free port,
// a fresh backend client, and an application delegate that records toasts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../catalogue/tests/CatalogueStoreStack.h"
#include "../../catalogue/tests/ClientStop.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "dev-backend/Server.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "shell/TNRAppDelegate.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"
#include "testsupport/TempDir.h"

namespace tunora::backendtest {

class RecordingAppDelegate : public TNRAppDelegate {
public:
    struct Toast {
        std::string message;
        double duration;
        std::string title;
    };
    void hapticSuccess() override { ++haptics; }
    void showToast(std::string_view message, double duration, std::string_view title, bool,
                   int) override {
        std::lock_guard<std::mutex> lock(mutex);
        toasts.push_back({std::string(message), duration, std::string(title)});
    }
    std::vector<Toast> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return toasts;
    }
    std::mutex mutex;
    std::vector<Toast> toasts;
    std::atomic<int> haptics{0};
};

inline bool waitFor(const std::function<bool()>& done, double seconds = 15) {
    return foundation::RunLoop::main().runUntil(done, seconds);
}

// The development backend on a free loopback port, made the client's backend; no token asked.
inline std::unique_ptr<devbackend::Server> startBackend(devbackend::Config config = {}) {
    config.requireToken = false;
    // The server waits this long for a new connection's first request too: at 0 it gives the
    // request 10 ms and closes the connection unanswered on a loaded machine. stop() waits
    // out idle connections, so it stays short.
    config.keepAliveTimeout = std::chrono::seconds(1);
    auto server = std::make_unique<devbackend::Server>(config);
    if (!server->start()) {
        ADD_FAILURE() << "development backend: " << server->lastError();
        return nullptr;
    }
    setenv(TNRAPI::kBackendURLEnv, server->baseUrl().c_str(), 1);
    return server;
}

using tunora::testing::offTheMainThread;
using tunora::testing::stopClient;

// Lets go of a backend client (and the shared one): it stops first (see stopClient), while the
// store is still there, since work already started may save.
inline void releaseClient(std::shared_ptr<RadioRestAPI>& client) {
    stopClient(client);
    RadioRestAPI::setSharedInstanceForTesting(nullptr);
    if (!client) return;
    offTheMainThread([last = std::move(client)]() mutable { last.reset(); });
    // Work that ended meanwhile may have asked for the shared client again.
    RadioRestAPI::setSharedInstanceForTesting(nullptr);
}

// Ends the shared catalogue as the program's end does. The worker pool's blocks hold it by a
// plain reference, so they run out first (the program joins the pool before this step); then
// its last reference goes off the main thread while the main loop turns (its contexts' work
// may wait for the main thread).
inline void endSharedCatalogue(double seconds = 30) {
    auto& loop = foundation::RunLoop::main();
    // The pool's queue, as one of its own blocks sees it.
    auto pool = std::make_shared<std::atomic<foundation::OperationQueue*>>(nullptr);
    foundation::dispatch::globalAsync([pool] { *pool = foundation::OperationQueue::current(); });
    loop.runUntil([&] { return *pool && (*pool).load()->operationCount() == 0; }, seconds);
    auto manager = EntityManager::releaseSharedInstance();
    if (!manager) return;
    std::weak_ptr<EntityManager> watched = manager;
    std::atomic<bool> released{false};
    std::thread ender([&] {
        manager.reset();
        released = true;
    });
    loop.runUntil([&] { return released.load() && watched.expired(); }, seconds);
    ender.join();
}

// The store stack's members (storePath, coordinator, main, em) are the fixture's own.
class BackendTest : public ::testing::Test, protected testing::CatalogueStoreStack {
protected:
    void SetUp() override {
        foundation::paths::setRootForTesting(root.path());
        setenv("TUNORA_HOME", root.path().c_str(), 1);
        const std::string failure = open();
        ASSERT_TRUE(failure.empty()) << failure;
        delegate = std::make_shared<RecordingAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);

        devbackend::Config config;
        config.episodeRepeat = episodeRepeat();
        server = startBackend(config);
        ASSERT_TRUE(server);
        TNRAPI::resetForTesting();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(
            RadioRestAPI::kLastSuccessfulDatesForCallsKey);
        api = makeAPI();
        RadioRestAPI::setSharedInstanceForTesting(api);
    }

    void TearDown() override {
        if (api) {
            // Downloads are cancelled; backend requests on loopback end by themselves. An
            // answer being saved may still queue requests, so wait until every queue is
            // empty twice in a row.
            for (auto* q : {&api->episodesDownloadQueue(), &api->imageOperationQueue(),
                            &api->playlistImagesOperationQueue(), &api->bigImagesOperationQueue()})
                q->cancelAllOperations();
            auto allIdle = [&] {
                for (auto* q :
                     {&api->apiOperationQueue(), &api->stationSearchQueue(),
                      &api->podcastSearchQueue(), &api->episodeSearchQueue(),
                      &api->jsonSaveOperationQueue(), &api->episodesDownloadQueue(),
                      &api->imageOperationQueue(), &api->playlistImagesOperationQueue(),
                      &api->bigImagesOperationQueue(), &api->lastSuccessfulDateForCallQueue()})
                    if (q->operationCount() != 0) return false;
                return true;
            };
            int quiet = 0;
            waitFor([&] {
                quiet = allIdle() ? quiet + 1 : 0;
                for (auto* q : {&api->imageOperationQueue(), &api->playlistImagesOperationQueue(),
                                &api->bigImagesOperationQueue()})
                    q->cancelAllOperations();
                return quiet >= 3;
            });
        }
        foundation::RunLoop::main().runUntilIdle();
        // The client stops first, then the work queued on private contexts (it holds the
        // manager) ends while both are still the shared ones, and only then do they go.
        stopClient(api);
        waitFor([&] { return em.use_count() <= 2; });
        releaseClient(api);
        EntityManager::setSharedInstanceForTesting(nullptr);
        waitFor([&] { return em.use_count() == 1; });
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
        em.reset();
        main.reset();
        coordinator.reset();
        if (server) server->stop();
        unsetenv(TNRAPI::kBackendURLEnv);
        unsetenv("TUNORA_HOME");
        TNRAPI::resetForTesting();
        foundation::paths::setRootForTesting("");
    }

    virtual std::shared_ptr<RadioRestAPI> makeAPI() { return std::make_shared<RadioRestAPI>(); }
    virtual int episodeRepeat() { return 6; }

    std::vector<devbackend::LoggedRequest> requestsTo(const std::string& path) {
        std::vector<devbackend::LoggedRequest> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    testsupport::TempDir root;
    std::shared_ptr<RecordingAppDelegate> delegate;
    std::unique_ptr<devbackend::Server> server;
    std::shared_ptr<RadioRestAPI> api;
};

}  // namespace tunora::backendtest
