// The remote-configuration client against the development backend: fetch, expiration,
// activation, typed values and their sources, failures, and real-time updates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dev-backend/Server.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "services/RemoteConfig.h"

using services::RemoteConfig;
using services::RemoteConfigFetchStatus;
using services::RemoteConfigSource;
using services::RemoteConfigValue;

namespace {

// Runs the main run loop until the condition holds or ten seconds pass, so a callback that never
// comes ends as a failed expectation and not as a hanging test.
bool waitFor(const std::function<bool()>& done) {
    return foundation::RunLoop::main().runUntil(done, 10);
}

class RemoteConfigTest : public ::testing::Test {
protected:
    // Static because the initializer of the backend member calls it while the fixture is still
    // being constructed.
    static devbackend::Config backendConfig() {
        devbackend::Config c;
        c.keepAliveTimeout = std::chrono::seconds(1);
        return c;
    }
    // The address is read only after the server has started; a failed start leaves SetUp before
    // the client is pointed anywhere.
    void SetUp() override {
        ASSERT_TRUE(backend.start()) << backend.lastError();
        config.setConfigSettings({backend.baseUrl() + "/remote-config", 10});
    }
    void TearDown() override { backend.stop(); }

    // One answer of the fetch callback. The status starts at NoFetchYet, so a result that was
    // never filled cannot pass for a success.
    struct FetchResult {
        bool done = false;
        RemoteConfigFetchStatus status = RemoteConfigFetchStatus::NoFetchYet;
        std::optional<foundation::Error> error;
    };
    // Turns the callback into a blocking call: the lambda fills r by reference while the run loop
    // turns. After a timeout the expectation has failed and r comes back with its starting values,
    // so a caller's check of the status fails as well.
    FetchResult fetch(double expiration) {
        FetchResult r;
        config.fetchWithExpirationDuration(
            expiration, [&](RemoteConfigFetchStatus s, std::optional<foundation::Error> e) {
                r = {true, s, std::move(e)};
            });
        EXPECT_TRUE(waitFor([&] { return r.done; }));
        return r;
    }
    // Activates and tells whether the active values changed. The optional keeps "not answered yet"
    // apart from "answered with false"; an error fails the test, and a timeout reads as unchanged.
    bool activate() {
        std::optional<bool> changed;
        config.activateWithCompletion([&](bool c, std::optional<foundation::Error> e) {
            EXPECT_FALSE(e);
            changed = c;
        });
        EXPECT_TRUE(waitFor([&] { return changed.has_value(); }));
        return changed.value_or(false);
    }
    // Counts over the whole test, so callers compare running totals. Each comparison adds 0 or 1,
    // and only an exact path match counts.
    std::size_t configRequests() const {
        std::size_t n = 0;
        for (const auto& r : backend.requests()) n += r.path == "/remote-config";
        return n;
    }
    // Replaces the endpoint's answer by way of a fault with status 200. It stays in force for
    // later fetches until the next setFault on the same path, which the real-time test relies on.
    void serve(const std::string& json) {
        devbackend::Fault f;
        f.status = 200;
        f.body = json;
        backend.setFault("/remote-config", f);
    }

    // Declared before the client, so it is constructed first and destroyed last.
    devbackend::Server backend{backendConfig()};
    RemoteConfig config;
};

TEST_F(RemoteConfigTest, FetchedValuesTakeEffectOnlyOnActivation) {
    config.setDefaults(foundation::Value::dictionary({{"auto_reconnect", false}}));
    // An expiration of 0 accepts no stored answer, so this call really asks the backend.
    auto r = fetch(0);
    ASSERT_EQ(r.status, RemoteConfigFetchStatus::Success)
        << (r.error ? r.error->description() : "");
    EXPECT_EQ(config.lastFetchStatus(), RemoteConfigFetchStatus::Success);
    // Before activation: the default.
    EXPECT_EQ(config.configValueForKey("auto_reconnect").source(), RemoteConfigSource::Default);
    EXPECT_FALSE(config.configValueForKey("auto_reconnect").boolValue());
    // This key has no default, so until activation it falls through to the static value although
    // the fetch has already brought one.
    EXPECT_EQ(config.configValueForKey("cmp_active").source(), RemoteConfigSource::Static);

    EXPECT_TRUE(activate());
    auto reconnect = config.configValueForKey("auto_reconnect");
    EXPECT_EQ(reconnect.source(), RemoteConfigSource::Remote);
    // The fixture's JSON values, read back through each accessor.
    EXPECT_FALSE(config.configValueForKey("cmp_active").boolValue());
    EXPECT_TRUE(config.configValueForKey("feature_podcast_header_play").boolValue());
    auto blocking = config.configValueForKey("neutral_useragent_for_radios");
    // An array is kept as its JSON text: the string reading shows that text, and the JSON reading
    // parses it back into an array.
    EXPECT_EQ(blocking.stringValue(), "[\"radio-abendwind\"]");
    EXPECT_EQ(blocking.JSONValue(), foundation::Value::array({"radio-abendwind"}));
    EXPECT_GT(config.configValueForKey("slow_network_timer_seconds").numberValue(), 0);

    // Nothing new fetched: a second activation changes nothing.
    EXPECT_FALSE(activate());
    // The same answer fetched again activates as unchanged.
    fetch(0);
    // Activation compares contents, not fetches: a request was made in between, yet equal values
    // report no change.
    EXPECT_FALSE(activate());
}

TEST_F(RemoteConfigTest, ExpirationServesTheLastFetchWithoutARequest) {
    // Installed before the first fetch, so that the fetch time and the ages measured from it are
    // both in virtual time.
    foundation::ScopedVirtualClock clock;
    fetch(900);
    ASSERT_EQ(configRequests(), 1u);
    // The stored answer is now 899 seconds old, under the 900 allowed, so the next fetch reports
    // success while the request count stays at 1.
    clock.clock().advance(899);
    EXPECT_EQ(fetch(900).status, RemoteConfigFetchStatus::Success);
    EXPECT_EQ(configRequests(), 1u);
    // 899 + 2 = 901 seconds, past the limit of 900: the next fetch goes to the backend and the
    // count becomes 2.
    clock.clock().advance(2);
    fetch(900);
    EXPECT_EQ(configRequests(), 2u);
    // The clock has not moved since the last fetch, and still 0 forces a third request.
    fetch(0);
    EXPECT_EQ(configRequests(), 3u);
}

TEST_F(RemoteConfigTest, FailedFetchesKeepTheActiveValues) {
    fetch(0);
    activate();
    // A copy taken after activation, the yardstick for each failing round below.
    const auto before = config.configValueForKey("news_url");
    ASSERT_EQ(before.source(), RemoteConfigSource::Remote);

    // One bad answer and the status it must lead to. Only 429 counts as throttled; the other rows,
    // including a 200 whose body is no JSON object, are plain failures.
    struct Case {
        int status;
        const char* body;
        bool malformed;
        RemoteConfigFetchStatus expected;
    } cases[] = {
        {500, "", false, RemoteConfigFetchStatus::Failure},
        {429, "", false, RemoteConfigFetchStatus::Throttled},
        {404, "", false, RemoteConfigFetchStatus::Failure},
        {200, "[1,2]", false, RemoteConfigFetchStatus::Failure},  // not an object
        {0, "", true, RemoteConfigFetchStatus::Failure},          // not JSON
    };
    for (const auto& c : cases) {
        // A fresh fault in each round, so the malformed flag or a body does not carry over to the
        // next case.
        devbackend::Fault f;
        f.status = c.status;
        f.body = c.body;
        f.malformedJson = c.malformed;
        backend.setFault("/remote-config", f);
        auto r = fetch(0);
        EXPECT_EQ(r.status, c.expected) << c.status;
        EXPECT_TRUE(r.error) << c.status;
        EXPECT_EQ(config.lastFetchStatus(), c.expected);
        // A failed fetch leaves nothing new to activate, so activation itself succeeds but reports
        // no change.
        EXPECT_FALSE(activate()) << c.status;
        EXPECT_EQ(config.configValueForKey("news_url"), before);
    }
}

TEST_F(RemoteConfigTest, UnreachableOrUnsetAddressFails) {
    // TearDown stops the server again after this, so stop() has to accept a server that is already
    // stopped.
    backend.stop();
    EXPECT_EQ(fetch(0).status, RemoteConfigFetchStatus::Failure);
    RemoteConfig unset(services::RemoteConfigSettings{});
    // Failure is expected only when neither variable is present. One that is set but empty also
    // counts as present and skips this part.
    if (!std::getenv("TUNORA_REMOTE_CONFIG_URL") && !std::getenv("TUNORA_BACKEND_URL")) {
        std::optional<RemoteConfigFetchStatus> status;
        // Waits by hand because the fetch helper works on the fixture's client, not on this one.
        unset.fetchWithExpirationDuration(0, [&](auto s, auto) { status = s; });
        ASSERT_TRUE(waitFor([&] { return status.has_value(); }));
        EXPECT_EQ(*status, RemoteConfigFetchStatus::Failure);
    }
}

TEST_F(RemoteConfigTest, ValueReadings) {
    // Each reading comes from the text alone, so the original type is gone: true becomes "true",
    // which is true as a boolean but 0 as a number. "YES" is also true but is not JSON, so its
    // JSON reading is an empty value, while the string "0" reads as the JSON number 0.
    struct Case {
        foundation::Value value;
        std::string text;
        double number;
        bool boolean;
        foundation::Value json;
    } cases[] = {
        {true, "true", 0, true, true},
        {false, "false", 0, false, false},
        {15, "15", 15, true, 15},
        {2.5, "2.5", 2.5, true, 2.5},
        {"YES", "YES", 0, true, {}},
        {"0", "0", 0, false, 0},
        {"", "", 0, false, {}},
        {"{\"a\":1}", "{\"a\":1}", 0, false, foundation::Value::dictionary({{"a", 1}})},
        {foundation::Value::array({"x"}), "[\"x\"]", 0, false, foundation::Value::array({"x"})},
    };
    for (const auto& c : cases) {
        RemoteConfigValue v(RemoteConfigValue::textForValue(c.value), RemoteConfigSource::Remote);
        EXPECT_EQ(v.stringValue(), c.text);
        EXPECT_DOUBLE_EQ(v.numberValue(), c.number) << c.text;
        EXPECT_EQ(v.boolValue(), c.boolean) << c.text;
        EXPECT_EQ(v.JSONValue(), c.json) << c.text;
        // The data reading has one byte for each byte of the text, with no terminator added.
        EXPECT_EQ(v.dataValue().size(), c.text.size());
    }
    EXPECT_EQ(RemoteConfigValue().source(), RemoteConfigSource::Static);
    EXPECT_TRUE(RemoteConfigValue().stringValue().empty());
}

TEST_F(RemoteConfigTest, DefaultsFromAPropertyList) {
    // The process id in the name keeps test processes running side by side from sharing a file.
    const auto path = std::filesystem::path(TEST_BINARY_DIR) /
                      ("defaults-" + std::to_string(::getpid()) + ".plist");
    {
        // The stream lives in its own block so that it is flushed and closed before the client
        // reads the file.
        std::ofstream out(path);
        out << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>reconnect_retries</key><integer>3</integer>
<key>news_url</key><string>http://127.0.0.1/news</string></dict></plist>)";
    }
    ASSERT_TRUE(config.setDefaultsFromPlistFile(path.string()));
    EXPECT_EQ(config.configValueForKey("reconnect_retries").numberValue(), 3);
    EXPECT_EQ(config.configValueForKey("news_url").stringValue(), "http://127.0.0.1/news");
    // The keys come back in alphabetical order, not in the order of the file, where
    // reconnect_retries stands first.
    EXPECT_EQ(config.allKeysFromSource(RemoteConfigSource::Default),
              (std::vector<std::string>{"news_url", "reconnect_retries"}));
    // A missing file returns false and leaves the earlier defaults in place, so both keys are
    // still there.
    EXPECT_FALSE(config.setDefaultsFromPlistFile((path.string() + ".missing")));
    EXPECT_EQ(config.allKeysFromSource(RemoteConfigSource::Default).size(), 2u);
    std::filesystem::remove(path);
}

TEST_F(RemoteConfigTest, RealtimeUpdateNamesTheChangedKeysWithoutActivating) {
    // Each fetch stamps the virtual time it completed at: the test waits for that stamp.
    foundation::ScopedVirtualClock clock;
    auto announceAndWait = [&](RemoteConfigFetchStatus expected) {
        // Moves time on first, so the stamp differs from that of the fetch before. Without this
        // step the wait could end at once on the earlier result.
        clock.clock().advance(1);
        const auto stamp = clock.clock().now();
        config.configUpdateAnnounced();
        return waitFor([&] {
            // The time shows that a new fetch finished, the status how it went. A failed fetch is
            // stamped too, or the 503 round would time out.
            return config.lastFetchTime() == stamp && config.lastFetchStatus() == expected;
        });
    };
    serve(R"({"a":"1","b":true,"c":"same"})");
    fetch(0);
    activate();

    std::vector<std::set<std::string>> updates;
    std::vector<foundation::Error> errors;
    auto registration = config.addOnConfigUpdateListener(
        [&](const services::RemoteConfigUpdate* update, std::optional<foundation::Error> error) {
            if (update) updates.push_back(update->updatedKeys);
            if (error) errors.push_back(*error);
        });

    serve(R"({"a":"2","c":"same","d":5})");
    ASSERT_TRUE(announceAndWait(RemoteConfigFetchStatus::Success));
    ASSERT_EQ(updates.size(), 1u);
    // "a" changed from 1 to 2, "b" is gone and "d" is new; all three count as changed. "c" is
    // equal in both answers and is left out.
    EXPECT_EQ(updates[0], (std::set<std::string>{"a", "b", "d"}));
    EXPECT_EQ(config.configValueForKey("a").stringValue(), "1");  // not activated
    // Makes the fetched values the active ones, so the next announcement finds no difference.
    EXPECT_TRUE(activate());
    EXPECT_EQ(config.configValueForKey("a").stringValue(), "2");

    // Nothing differs: no call.
    ASSERT_TRUE(announceAndWait(RemoteConfigFetchStatus::Success));
    EXPECT_EQ(updates.size(), 1u);
    // A failing fetch: the error.
    devbackend::Fault down;
    down.status = 503;
    backend.setFault("/remote-config", down);
    ASSERT_TRUE(announceAndWait(RemoteConfigFetchStatus::Failure));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].domain, services::kRemoteConfigUpdateErrorDomain);

    // A removed listener hears nothing.
    registration.remove();
    // Also replaces the 503. The new value of "a" would be reported to a listener still
    // registered, so unchanged counts show that the removal worked.
    serve(R"({"a":"3"})");
    ASSERT_TRUE(announceAndWait(RemoteConfigFetchStatus::Success));
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
