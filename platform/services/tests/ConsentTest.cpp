// The consent platform client against the development backend: the first layer only
// without a stored decision, accept all, reject all, per-category choices in the privacy
// manager, storage across restarts, clear-all, scripted answers and a broken message.
#include <fstream>

#include "ServiceTestSupport.h"
#include "services/ConsentManager.h"
#include "services/ConsentMessageViewController.h"
#include "services/PrivacyManagerViewController.h"
#include "services/internal/ScreenKit.h"
#include "ui/Renderer.h"
#include "ui/Switch.h"

using namespace services;
using servicetest::waitFor;

namespace {

// The first four ids are keys into vendorGrants; kStorage is a category id and goes to
// switchForCategory.
const char* kConsentPush = "6061aec5b5389c56c59ea31d";
const char* kGoogle = "5f1aada6b8e05c306c0597d7";
const char* kIvw = "5e68dc0169966540e454d972";
const char* kAdjust = "5f1b2fbeb8e05c306d7249ec";
const char* kStorage = "5eccb76b7c6dbf71ac363904";

// Writes the callbacks down as short strings in the order they come, so that comparing the whole
// list catches a missing, extra or misplaced call. Accepting everything, for example, gives "ready
// ...", "action AcceptAll", "finished ...", "consent", "done".
struct Recorder : ConsentDelegate {
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<ui::ViewController>> screens;
    std::optional<ConsentUserData> consent;
    std::optional<foundation::Error> error;
    void onSPUIReady(std::shared_ptr<ui::ViewController> c) override {
        calls.push_back(std::string("ready ") + c->className());
        // Keeping the pointer keeps the controller alive after it has finished, so references that
        // tests hold to a screen stay valid as long as this recorder does.
        screens.push_back(c);
    }
    void onSPUIFinished(std::shared_ptr<ui::ViewController> c) override {
        calls.push_back(std::string("finished ") + c->className());
    }
    void onAction(const ConsentAction& a, std::shared_ptr<ui::ViewController>) override {
        calls.push_back("action " + a.description());
    }
    void onConsentReady(const ConsentUserData& d) override {
        calls.push_back("consent");
        consent = d;
    }
    void onSPFinished(const ConsentUserData&) override { calls.push_back("done"); }
    void onError(const foundation::Error& e) override {
        calls.push_back("error");
        error = e;
    }
};

void savePNG(ui::ViewController& vc, const std::string& name) {
    // The view has to exist before it is dereferenced in the next line.
    vc.loadViewIfNeeded();
    servicetest::savePNG(*vc.view(), name);
}

class ConsentTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        // The base class goes first because home and backend, used below, come from it. The three
        // settings are static and are made before a test creates its manager.
        ServiceTest::SetUp();
        ConsentManager::setStorageFolder(home.file("consent"));
        ConsentManager::setServiceURL(backend->baseUrl() + "/consent");
        ConsentManager::setRequestTimeout(5);
    }
    // Uses whatever recorder points to at the time of the call. A test that replaces the recorder
    // first gets a manager that reports into an empty log.
    std::shared_ptr<ConsentManager> makeManager() {
        Campaigns campaigns;
        campaigns.gdpr = Campaign{{}, "123456", {}, 2, 2};
        campaigns.environment = CampaignEnv::Public;
        return ConsentManager::create(1234, 5678, PropertyName::create("app.tunora.dev").value(),
                                      campaigns, MessageLanguage::German, recorder);
    }
    // Call it after loadMessage. An error also ends the wait, so a failed load is noticed without
    // sitting out the timeout. The returned reference is to a screen kept by the recorder, so do
    // not use it after replacing the recorder.
    ConsentMessageViewController& firstLayer() {
        EXPECT_TRUE(waitFor([&] { return !recorder->screens.empty() || recorder->error; }));
        auto* vc = dynamic_cast<ConsentMessageViewController*>(recorder->screens.back().get());
        EXPECT_TRUE(vc);
        vc->loadViewIfNeeded();
        return *vc;
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

bool granted(const ConsentUserData& d, const char* vendor) {
    // gdpr must be set, and at() throws for an unknown vendor, so tests assert that gdpr is there
    // before calling this.
    return d.gdpr->vendorGrants.at(vendor).granted;
}

TEST_F(ConsentTest, AcceptedConsentIsStoredReadBackAfterARestartAndCleared) {
    auto manager = makeManager();
    manager->loadMessage();
    auto& screen = firstLayer();
    savePNG(screen, "consent-first-layer.png");
    internal::tap(*screen.acceptAllButton());
    // There is no wait after the tap: the whole sequence, down to "done", is expected before tap
    // returns.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{
                                   "ready ConsentMessageViewController", "action AcceptAll",
                                   "finished ConsentMessageViewController", "consent", "done"}));
    ASSERT_TRUE(recorder->consent && recorder->consent->gdpr);
    for (auto v : {kConsentPush, kGoogle, kIvw, kAdjust})
        EXPECT_TRUE(granted(*recorder->consent, v)) << v;
    EXPECT_EQ(recorder->consent->gdpr->acceptedCategories.size(), 3u);
    EXPECT_EQ(recorder->consent->gdpr->googleConsentMode.analyticsStorage,
              ConsentModeStatus::Granted);

    // A new start: the stored decision is reported, nothing is shown or fetched.
    recorder = std::make_shared<Recorder>();
    // Compared with the count so far and not with zero, because the first load has already made
    // its request.
    const auto fetched = requestsTo("/consent/message").size();
    auto restarted = makeManager();
    restarted->loadMessage();
    ASSERT_TRUE(waitFor([&] { return recorder->calls.size() == 2; }));
    // The full list is compared, so a screen shown to someone who has already decided would appear
    // here as a "ready" entry.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"consent", "done"}));
    EXPECT_TRUE(granted(*recorder->consent, kGoogle));
    EXPECT_EQ(requestsTo("/consent/message").size(), fetched);

    ConsentManager::clearAllData();
    // The manager that already exists must see the cleared storage too, without being created
    // again.
    EXPECT_FALSE(restarted->userData().gdpr);
    recorder->calls.clear();
    restarted->loadMessage();
    // This recorder has seen no screen yet, so the call really waits for a new first layer.
    firstLayer();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"ready ConsentMessageViewController"}));
}

// A rejection is a stored decision: four grants that say false, as opposed to no gdpr data, which
// means that nobody has decided.
TEST_F(ConsentTest, RejectAllGivesGrantsThatAreAllFalse) {
    auto manager = makeManager();
    manager->loadMessage();
    internal::tap(*firstLayer().rejectAllButton());
    ASSERT_TRUE(recorder->consent && recorder->consent->gdpr);
    const auto& gdpr = *recorder->consent->gdpr;
    // Checked before the loop, which would pass without testing anything on an empty map.
    ASSERT_EQ(gdpr.vendorGrants.size(), 4u);
    for (const auto& [id, grant] : gdpr.vendorGrants) EXPECT_FALSE(grant.granted) << id;
    EXPECT_TRUE(gdpr.acceptedCategories.empty());
    EXPECT_EQ(gdpr.googleConsentMode.adStorage, ConsentModeStatus::Denied);
    EXPECT_EQ(gdpr.googleConsentMode.analyticsStorage, ConsentModeStatus::Denied);
}

TEST_F(ConsentTest, ThePrivacyManagerSavesPerCategoryChoices) {
    auto manager = makeManager();
    manager->loadMessage();
    internal::tap(*firstLayer().settingsButton());
    // Screen one is the first layer, screen two the privacy manager opened from it.
    ASSERT_TRUE(waitFor([&] { return recorder->screens.size() == 2; }));
    auto* pm = dynamic_cast<PrivacyManagerViewController*>(recorder->screens.back().get());
    ASSERT_TRUE(pm);
    pm->loadViewIfNeeded();
    ASSERT_TRUE(pm->switchForCategory(kStorage));
    // The category must start switched off, so that saving untouched switches does not grant it.
    EXPECT_FALSE(pm->switchForCategory(kStorage)->isOn());
    pm->switchForCategory(kStorage)->setOn(true);
    savePNG(*pm, "consent-privacy-manager.png");
    internal::tap(*pm->saveButton());
    ASSERT_TRUE(recorder->consent && recorder->consent->gdpr);
    // Only the storage category: the push vendor needs nothing else, the others do.
    EXPECT_TRUE(granted(*recorder->consent, kConsentPush));
    EXPECT_FALSE(granted(*recorder->consent, kGoogle));
    EXPECT_FALSE(granted(*recorder->consent, kIvw));
    // One category moves one part of the consent mode: adStorage follows the storage switch while
    // adUserData stays denied.
    EXPECT_EQ(recorder->consent->gdpr->googleConsentMode.adStorage, ConsentModeStatus::Granted);
    EXPECT_EQ(recorder->consent->gdpr->googleConsentMode.adUserData, ConsentModeStatus::Denied);

    // Opened again from the settings, it shows the stored choice.
    manager->loadGDPRPrivacyManager("654321");
    ASSERT_TRUE(waitFor([&] { return recorder->screens.size() == 3; }));
    auto* again = dynamic_cast<PrivacyManagerViewController*>(recorder->screens.back().get());
    ASSERT_TRUE(again);
    again->loadViewIfNeeded();
    // This is a newly created controller, so the switch can be on only because the saved choice
    // was read.
    EXPECT_TRUE(again->switchForCategory(kStorage)->isOn());
}

TEST_F(ConsentTest, ScriptedAnswersAndABrokenMessage) {
    auto manager = makeManager();
    manager->setScriptedAction(ConsentAction{ConsentActionType::RejectAll, {}});
    manager->loadMessage();
    ASSERT_TRUE(waitFor([&] { return recorder->consent.has_value(); }));
    // With a scripted answer no screen is involved, hence no "ready" or "finished" entry.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"action RejectAll", "consent", "done"}));

    // Without clearing, the rejection just stored would answer loadMessage and the broken reply
    // would not be requested.
    ConsentManager::clearAllData();
    recorder->calls.clear();
    devbackend::Fault f;
    f.malformedJson = true;
    f.times = 1;
    backend->setFault("/consent/message", f);
    manager->loadMessage();
    ASSERT_TRUE(waitFor([&] { return recorder->error.has_value(); }));
    // A broken message ends in the error alone; neither "consent" nor "done" may follow it.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"error"}));

    // A stored record of the wrong shape counts as no decision.
    std::ofstream(home.file("consent/app.tunora.dev.json"))
        << R"({"vendorGrants": {"x": {"granted": "yes"}}, "acceptedCategories": []})";
    // The record has "yes" where a boolean belongs. It lies where the manager keeps its data: the
    // property name plus ".json" in the storage folder.
    EXPECT_FALSE(manager->userData().gdpr);
    EXPECT_FALSE(PropertyName::create("not a property"));
    // A property name becomes part of a file name, so one that contains a path must yield no
    // value.
    EXPECT_FALSE(PropertyName::create("../etc"));
}

}  // namespace
