// The attribution client and the audience-measurement sessions against the development
// backend.
#include "ServiceTestSupport.h"
#include "services/Adjust.h"
#include "services/AudienceSession.h"
#include "services/TrackingManager.h"

using namespace services;
using servicetest::waitFor;

namespace {

// Writes each callback as a short string, so that a test can compare kinds, details and order in
// one vector. openLinks is the answer given to a deferred deep link and can be changed before the
// launch.
struct AdjustRecorder : AdjustDelegate {
    std::vector<std::string> calls;
    std::vector<std::string> links;
    bool openLinks = true;
    void adjustAttributionChanged(const foundation::Value& a) override {
        calls.push_back("attribution " + a["network"].string());
    }
    void adjustSessionTrackingSucceeded(const AdjustResponseData& d) override {
        calls.push_back("session ok " + d.adid);
    }
    void adjustSessionTrackingFailed(const AdjustResponseData&) override {
        calls.push_back("session failed");
    }
    void adjustEventTrackingSucceeded(const AdjustResponseData& d) override {
        calls.push_back("event ok " + d.eventToken);
    }
    void adjustEventTrackingFailed(const AdjustResponseData& d) override {
        calls.push_back("event failed " + d.eventToken);
    }
    bool adjustDeeplinkResponse(const std::string& url) override {
        links.push_back(url);
        return openLinks;
    }
};

class AttributionTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Adjust::resetForTesting();
        // Points the tracking record at the test's own directory, so that setting a status does
        // not touch the record of the machine running the test.
        TrackingManager::setRecordPathForTesting(home.file("system/tracking.json"));
    }
    AdjustConfig config() {
        AdjustConfig c;
        c.appToken = "devapptoken1";
        c.environment = AdjustEnvironmentSandbox;
        c.logLevel = AdjustLogLevel::Verbose;
        c.delegate = recorder;
        c.serviceURL = backend->baseUrl() + "/attribution";
        c.requestTimeout = 5;
        // Collects the links instead of opening them. The callback captures the fixture, which
        // therefore has to outlive any use of the configuration.
        c.openDeeplink = [this](const std::string& url) { opened.push_back(url); };
        return c;
    }
    // Each configuration made by a test shares this recorder, so its calls add up over several
    // launches unless the test clears them.
    std::shared_ptr<AdjustRecorder> recorder = std::make_shared<AdjustRecorder>();
    std::vector<std::string> opened;
};

TEST_F(AttributionTest, ARepresentativeFlowInTheCallLog) {
    Adjust::trackEvent(AdjustEvent("aud1st"));  // before the start: dropped
    // Has to be in place before the launch, because the link is delivered as part of starting the
    // session.
    backend->services().setDeferredDeepLink("tunora://s/radioeins");
    Adjust::appDidLaunch(config());
    ASSERT_TRUE(waitFor([&] { return !Adjust::adid().empty(); }));
    EXPECT_EQ(recorder->calls[0], "session ok a1b2c3d4e5f60718293a4b5c6d7e8f90");
    EXPECT_EQ(recorder->calls[1], "attribution Organic");
    EXPECT_EQ(recorder->links, (std::vector<std::string>{"tunora://s/radioeins"}));
    EXPECT_EQ(opened, recorder->links) << "a deferred link answered YES is opened";
    EXPECT_EQ(Adjust::environment(), "sandbox");

    Adjust::trackEvent(AdjustEvent("aud1st"));
    Adjust::trackEvent(AdjustEvent("unknown"));
    Adjust::trackThirdPartySharing({true});
    // The four bytes are sent as lowercase hex text, "deadbeef", which is also the form the log is
    // searched for at the end.
    Adjust::setDeviceToken(foundation::Data{0xde, 0xad, 0xbe, 0xef});
    // Set before the check below, which reports the status found at that moment: Denied is sent as
    // 2.
    TrackingManager::setStatus(TrackingAuthorizationStatus::Denied);
    Adjust::checkForNewAttStatus();
    // Two calls came from the session start, and each of the two events adds one, which makes
    // four.
    ASSERT_TRUE(waitFor([&] { return recorder->calls.size() == 4; }));
    // Each upload runs on its own: wait until every one of them is answered.
    ASSERT_TRUE(waitForRequestTo("/attribution/att_status"));
    ASSERT_TRUE(waitForRequestTo("/attribution/third_party_sharing"));
    ASSERT_TRUE(waitForRequestTo("/attribution/push_token"));
    // The two event answers can arrive in either order. Sorting from the third entry on leaves the
    // session calls in place and puts "event failed" before "event ok", since f sorts before o.
    std::sort(recorder->calls.begin() + 2, recorder->calls.end());
    EXPECT_EQ(recorder->calls[2], "event failed unknown");
    EXPECT_EQ(recorder->calls[3], "event ok aud1st");
    EXPECT_EQ(bodyOf(requestsTo("/attribution/third_party_sharing")[0])["enabled"].boolValue(),
              true);
    EXPECT_EQ(bodyOf(requestsTo("/attribution/push_token")[0])["push_token"].string(), "deadbeef");
    EXPECT_EQ(bodyOf(requestsTo("/attribution/att_status")[0])["att_status"].integerValue(), 2);

    std::vector<std::string> names;
    // Event answers are left out because their place among the other entries depends on timing.
    // What remains follows the order of the calls above and of the session start.
    for (const auto& e : Adjust::callLog().entries())
        if (e.name != "eventSucceeded" && e.name != "eventFailed") names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"trackEvent", "appDidLaunch", "sessionSucceeded",
                                               "attributionChanged", "deferredDeeplink",
                                               "trackEvent", "trackEvent", "trackThirdPartySharing",
                                               "setDeviceToken", "checkForNewAttStatus"}));
    // The event tracked before the launch is logged too, marked as dropped, which is why the list
    // above begins with trackEvent.
    EXPECT_EQ(Adjust::callLog().entries()[0].arguments["dropped"].string(), "not started");
    EXPECT_FALSE(logMentions("deadbeef"));
    EXPECT_FALSE(logMentions("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
}

TEST_F(AttributionTest, ADeepLinkAnsweredNoIsNotOpenedAndABrokenSessionAnswerIsAFailure) {
    recorder->openLinks = false;
    backend->services().setDeferredDeepLink("tunora://p/x");
    Adjust::appDidLaunch(config());
    ASSERT_TRUE(waitFor([&] { return !recorder->links.empty(); }));
    EXPECT_TRUE(opened.empty());

    Adjust::resetForTesting();
    // The first launch has already recorded its calls; without clearing them the next wait would
    // end at once on old entries.
    recorder->calls.clear();
    devbackend::Fault f;
    f.malformedJson = true;
    f.times = 1;
    backend->setFault("/attribution/session", f);
    Adjust::appDidLaunch(config());
    ASSERT_TRUE(waitFor([&] { return !recorder->calls.empty(); }));
    // Exactly one call: a session answer that can't be parsed is reported as a failure and no
    // attribution follows it.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"session failed"}));
    EXPECT_TRUE(Adjust::adid().empty());

    Adjust::resetForTesting();
    AdjustConfig bad = config();
    // An empty app token keeps the client from starting. This is decided during the launch call,
    // so it is checked without waiting.
    bad.appToken.clear();
    Adjust::appDidLaunch(bad);
    EXPECT_FALSE(Adjust::isStarted());
}

class AudienceTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The default sessions are shared by the process, one for each generation, so both are
        // cleared before a test.
        for (auto g : {AudienceGeneration::Legacy, AudienceGeneration::NextGen})
            AudienceSession::defaultSession(g).resetForTesting();
    }
};

TEST_F(AudienceTest, EventsBeforeTheStartAreSentOnceTheSessionsRun) {
    auto& legacy = AudienceSession::defaultSession(AudienceGeneration::Legacy);
    auto& nextGen = AudienceSession::defaultSession(AudienceGeneration::NextGen);
    // One event before the start and one after it make a full batch of 2 for each session.
    for (auto* s : {&legacy, &nextGen}) s->setBatchSize(2);
    nextGen.logEvent(AudienceEvent::viewAppeared("__01_dbrsmaften_radio-ios"));
    legacy.logEvent(AudienceEvent::viewAppeared("__01_dbrsmaften_radio-ios"));
    // Gives a wrongly sent request the chance to go out before the check that nothing has arrived.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(requestsTo("/collect/audience").empty());

    ::setenv("TUNORA_BACKEND_URL", backend->baseUrl().c_str(), 1);
    // This start takes no address, so the backend is named through the environment for just this
    // call. The other session gets its address in the configuration. The 1 passed here comes back
    // as privacyType.
    legacy.start("tunora", 1);
    ::unsetenv("TUNORA_BACKEND_URL");
    AudienceSessionConfiguration config;
    config.offerIdentifier = "tunora";
    config.baseURL = backend->baseUrl() + "/collect/audience";
    nextGen.start(config);
    nextGen.logEvent(AudienceEvent::audioPlay("__01_darsmaften_radio-ios"));
    legacy.logEvent(AudienceEvent::audioPlay("__01_darsmaften_radio-ios"));
    // One batch from each session.
    ASSERT_TRUE(waitForRequestTo("/collect/audience", 2));

    // The two batches may arrive in either order, so they are looked up by the generation named in
    // the body and not by position.
    std::map<std::string, foundation::Value> byGeneration;
    for (const auto& r : requestsTo("/collect/audience"))
        byGeneration[bodyOf(r)["generation"].string()] = bodyOf(r);
    ASSERT_EQ(byGeneration.size(), 2u);
    EXPECT_EQ(byGeneration["legacy"]["privacyType"].integerValue(), 1);
    for (const auto& [g, body] : byGeneration) {
        SCOPED_TRACE(g);
        ASSERT_EQ(body["events"].count(), 2u);
        // The event logged before the start must come first, so holding events back keeps their
        // order.
        EXPECT_EQ(body["events"][0]["type"].string(), "appeared");
        EXPECT_EQ(body["events"][1]["kind"].string(), "audio");
        EXPECT_EQ(body["events"][1]["category"].string(), "__01_darsmaften_radio-ios");
    }
    // The backend having a request does not mean the client has handled the answer yet. Waiting
    // for this entry makes sure the log is complete before its names are compared.
    ASSERT_TRUE(waitFor([&] { return nextGen.callLog().count("eventsDelivered") == 1; }));
    EXPECT_EQ(nextGen.callLog().names(),
              (std::vector<std::string>{"logEvent", "start", "logEvent", "sendEvents",
                                        "eventsDelivered"}));
}

}  // namespace
