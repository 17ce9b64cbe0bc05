#pragma once
// A fresh catalogue store on disk per test, a virtual clock, and fakes for the backend
// client, the measurement hub and the application delegate.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CatalogueStoreStack.h"
#include "ClientStop.h"
#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::testing {

class FakeRestAPI : public RadioRestAPI {
public:
    void fetchStationForSubdomain(std::string_view subdomain, unsigned type) override {
        std::lock_guard<std::mutex> lock(mutex);
        stationRequests.emplace_back(std::string(subdomain), type);
    }
    void fetchEpisodeForId(std::string_view episodeId) override {
        std::lock_guard<std::mutex> lock(mutex);
        episodeRequests.emplace_back(episodeId);
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, unsigned>> stationRequests;
    std::vector<std::string> episodeRequests;
};

class FakeAnalytics : public TNRAnalyticsHelper {
public:
    // A debug build's run would turn on the developer paths: tests name the run they mean.
    FakeAnalytics() : TNRAnalyticsHelper(Options{{}, false, {}}) {}
    void trackAirshipNumber(long long number, std::string_view attribute) override {
        calls.emplace_back(std::string(attribute), std::to_string(number));
    }
    void trackAirshipString(std::string_view value, std::string_view attribute) override {
        calls.emplace_back(std::string(attribute), std::string(value));
    }
    std::vector<std::pair<std::string, std::string>> calls;
};

class FakeAppDelegate : public TNRAppDelegate {
public:
    bool cmpAllowsPushProvider() override { return consent; }
    void hapticSuccess() override { ++haptics; }
    bool consent = true;
    int haptics = 0;
};

// Counts postings of one name by the given sender (any sender when null).
class NotificationCounter {
public:
    NotificationCounter(std::string name, const void* sender = nullptr) {
        token_ = testsupport::ScopedObserver(
            foundation::NotificationCenter::defaultCenter(), name, sender,
            foundation::NotificationCenter::Delivery::PostingThread,
            [this](const foundation::Notification& n) {
                ++count;
                std::lock_guard<std::mutex> lock(mutex);
                last = n;
            });
    }
    ~NotificationCounter() { token_.reset(); }
    std::atomic<int> count{0};
    std::mutex mutex;
    foundation::Notification last;

private:
    testsupport::ScopedObserver token_;
};

// The store stack's members (storePath, coordinator, main, em) are the fixture's own.
class CatalogueTest : public ::testing::Test, protected CatalogueStoreStack {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/catalogue-test-XXXXXX";
        root_ = mkdtemp(tmpl);
        foundation::paths::setRootForTesting(root_);
        const std::string failure = open();
        ASSERT_TRUE(failure.empty()) << failure;
        api = std::make_shared<FakeRestAPI>();
        useClient(api);
        analytics = std::make_shared<FakeAnalytics>();
        TNRAnalyticsHelper::setSharedInstanceForTesting(analytics);
        delegate = std::make_shared<FakeAppDelegate>();
        TNRAppDelegate::setSharedInstanceForTesting(delegate);
    }

    void TearDown() override {
        auto& loop = foundation::RunLoop::main();
        loop.runUntilIdle();
        // The client stops first, off the main thread (its queues may wait for the main loop);
        // then the work queued on private contexts (it holds the manager) ends while the
        // manager and the stopped client are still the shared ones, since it may ask for them:
        // a fresh one made then would outlive the store. Only then do they go.
        if (em) EntityManager::setSharedInstanceForTesting(em);
        stopClient(client_);
        loop.runUntil([&] { return em.use_count() <= 2; }, 15);  // the fixture's and the shared
        EntityManager::setSharedInstanceForTesting(nullptr);
        RadioRestAPI::setSharedInstanceForTesting(nullptr);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        TNRAppDelegate::setSharedInstanceForTesting(nullptr);
        loop.runUntilIdle();
        em.reset();
        main.reset();
        coordinator.reset();
        foundation::paths::setRootForTesting("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Makes the client the shared one; it is stopped first when the test ends.
    void useClient(std::shared_ptr<RadioRestAPI> client) {
        client_ = std::move(client);
        RadioRestAPI::setSharedInstanceForTesting(client_);
    }

    // Inserts a row in the context with the given attributes (not saved).
    store::ManagedObjectPtr insert(
        const ContextPtr& context, const char* entity,
        std::initializer_list<std::pair<const char*, foundation::Value>> values) {
        auto object = context->insertNewObjectForEntityForName(entity);
        for (const auto& [key, value] : values) object->setValueForKey(key, value);
        return object;
    }

    // Rows of an entity as a brand-new context reads them from disk.
    std::vector<store::ManagedObjectPtr> rowsOnDisk(
        const char* entity, const char* format = nullptr,
        std::vector<store::PredicateArgument> args = {}) {
        fresh = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        fresh->setPersistentStoreCoordinator(coordinator);
        store::FetchRequest request(entity);
        if (format)
            request.setPredicate(store::Predicate::predicateWithFormat(format, std::move(args)));
        std::vector<store::ManagedObjectPtr> rows;
        fresh->performAndWait([&] {
            auto fetched = fresh->executeFetchRequest(request);
            EXPECT_TRUE(fetched.ok());
            if (fetched.ok()) rows = fetched->objects;
        });
        return rows;
    }

    foundation::ScopedVirtualClock clock;
    ContextPtr fresh;
    std::shared_ptr<FakeRestAPI> api;
    std::shared_ptr<FakeAnalytics> analytics;
    std::shared_ptr<FakeAppDelegate> delegate;

private:
    std::string root_;
    std::shared_ptr<RadioRestAPI> client_;
};

}  // namespace tunora::testing
