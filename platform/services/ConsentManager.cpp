/*
 * Obtains a person's consent decision and keeps it on disk. Loading reports a stored decision if
 * there is one; otherwise it fetches the message, builds a screen from it and hands that to the
 * delegate. The choice comes back as an action, which closes or swaps the screen, or is stored and
 * then reported. The fetched message is shared between the screens and the decision step, so a
 * fetch has to come before a decision. Storage folder, service address and timeout are shared by
 * all managers.
 */
#include "services/ConsentManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/UUID.h"
#include "services/ConsentMessageViewController.h"
#include "services/PrivacyManagerViewController.h"
#include "services/internal/ServiceHTTP.h"

namespace services {

namespace {

const foundation::Logger& consentManagerLog() {
    static const foundation::Logger log("com.tunora.services", "Consent");
    return log;
}

// Read at each use and not copied into a manager, so a setter also affects managers that already
// exist. Empty texts mean the defaults apply.
struct Settings {
    std::string folder;
    std::string url;
    double timeout = 30;
};
Settings& settings() {
    // Deliberately not destroyed, so the settings can still be read while other statics are torn
    // down at exit.
    static Settings* s = new Settings;
    return *s;
}

// An explicitly set address is used as it is; only the backend's base gets "/consent" appended.
// With neither, the result is empty.
std::string serviceURL() {
    if (!settings().url.empty()) return settings().url;
    const std::string base = internal::backendBaseURL();
    return base.empty() ? std::string() : base + "/consent";
}

std::vector<std::string> stringList(const foundation::Value& v) {
    std::vector<std::string> out;
    for (const auto& e : v.arrayValue())
        if (e.isString()) out.push_back(e.string());
    return out;
}

// True for an empty list of needs: a vendor or mode that names no category counts as granted, even
// when nothing was accepted.
bool allIn(const std::vector<std::string>& needed, const std::vector<std::string>& accepted) {
    return std::all_of(needed.begin(), needed.end(), [&](const std::string& c) {
        return std::find(accepted.begin(), accepted.end(), c) != accepted.end();
    });
}

}  // namespace

std::shared_ptr<ConsentManager> ConsentManager::create(long long accountId, long long propertyId,
                                                       PropertyName propertyName,
                                                       Campaigns campaigns,
                                                       MessageLanguage language,
                                                       std::weak_ptr<ConsentDelegate> delegate) {
    auto m = std::shared_ptr<ConsentManager>(new ConsentManager);
    m->accountId_ = accountId;
    m->propertyId_ = propertyId;
    m->propertyName_ = propertyName.rawValue();
    m->campaigns_ = std::move(campaigns);
    m->language_ = language;
    m->delegate_ = std::move(delegate);
    m->log_.record("create", foundation::Value::dictionary(
                                 {{"accountId", accountId},
                                  {"propertyId", propertyId},
                                  {"propertyName", m->propertyName_},
                                  {"environment", static_cast<int>(m->campaigns_.environment)}}));
    return m;
}

void ConsentManager::setStorageFolder(std::string folder) { settings().folder = std::move(folder); }
std::string ConsentManager::storageFolder() {
    return settings().folder.empty() ? foundation::paths::dataHome() + "/consent"
                                     : settings().folder;
}
void ConsentManager::setServiceURL(std::string url) { settings().url = std::move(url); }
void ConsentManager::setRequestTimeout(double seconds) { settings().timeout = seconds; }

// The error_code overload does not throw on file system errors, and a folder that does not exist
// is not an error. A message already fetched and a screen already up are left as they are.
void ConsentManager::clearAllData() {
    std::error_code ec;
    std::filesystem::remove_all(storageFolder(), ec);
    consentManagerLog().info("Removed all stored consent");
}

// One file per property and environment; the property name is a checked dotted name.
std::string ConsentManager::storagePath() const {
    // Staging and public decisions stay apart: "app.tunora.example" is kept in
    // "app.tunora.example.stage.json" or "app.tunora.example.json". Changing this scheme makes
    // existing decisions unfindable, and people would be asked again.
    return storageFolder() + "/" + propertyName_ +
           (campaigns_.environment == CampaignEnv::Stage ? ".stage" : "") + ".json";
}

// Reads the file on each call, so there is no cached copy to keep in step. A file that yields no
// parsed value counts as no decision.
std::optional<GDPRConsent> ConsentManager::stored() const {
    auto parsed = foundation::json::parseFile(storagePath());
    if (!parsed) return std::nullopt;
    return GDPRConsent::fromValue(*parsed);
}

ConsentUserData ConsentManager::userData() const { return ConsentUserData{stored()}; }

// Requests the message and calls the continuation only after a usable answer. On failure the
// delegate gets onError, the continuation is not run and any earlier message stays in place.
void ConsentManager::fetchMessage(std::function<void(const foundation::Value&)> then) {
    const std::string url = internal::makeURL(
        serviceURL(), "/message",
        {{"accountId", std::to_string(accountId_)},
         {"propertyId", std::to_string(propertyId_)},
         {"propertyName", propertyName_},
         {"env", campaigns_.environment == CampaignEnv::Stage ? "stage" : "public"},
         {"language", std::to_string(static_cast<int>(language_))}});
    // A pending request does not keep the manager alive. Since the continuation runs only while
    // self is locked, the callers below can capture a plain this.
    std::weak_ptr<ConsentManager> weak = shared_from_this();
    internal::sendJSON(
        "GET", url, std::nullopt, settings().timeout,
        [weak, then](foundation::Result<internal::ServiceAnswer> answer) {
            auto self = weak.lock();
            if (!self) return;
            std::optional<foundation::Error> error;
            // Title, categories and vendors are required. The consent-mode part is not checked
            // here, because the decision step copes without it.
            if (!answer)
                error = answer.error();
            else if (!answer->body["categories"].isArray() || !answer->body["vendors"].isArray() ||
                     !answer->body["title"].isString())
                error =
                    internal::serviceError(internal::kServiceErrorMalformed,
                                           "Consent message without title, categories or vendors");
            if (error) {
                self->log_.record("error",
                                  foundation::Value::dictionary({{"error", error->description()}}));
                consentManagerLog().info("Consent message failed: " + error->description());
                if (auto d = self->delegate_.lock()) d->onError(*error);
                return;
            }
            // Stored before the continuation runs, since show() builds its screen from the member
            // and a later decision reads it again.
            self->message_ = answer->body;
            then(self->message_);
        });
}

void ConsentManager::loadMessage() {
    log_.record("loadMessage");
    if (auto decision = stored()) {
        // A decision exists: report it, show nothing.
        log_.record("consentReady", foundation::Value::dictionary({{"source", "stored"}}));
        // Posted to the main queue so that the delegate is not called from inside loadMessage. The
        // decision is captured by value, so what is reported is what was found now, even if the
        // file changes in between.
        std::weak_ptr<ConsentManager> weak = shared_from_this();
        foundation::dispatch::mainAsync([weak, decision] {
            auto self = weak.lock();
            if (!self) return;
            ConsentUserData data{decision};
            if (auto d = self->delegate_.lock()) {
                d->onConsentReady(data);
                d->onSPFinished(data);
            }
        });
        return;
    }
    fetchMessage([this](const foundation::Value&) { show(false); });
}

void ConsentManager::loadGDPRPrivacyManager(const std::string& pmId) {
    log_.record("loadGDPRPrivacyManager", foundation::Value::dictionary({{"pmId", pmId}}));
    // Opened directly, so cancelling must not lead to a first layer the person never saw.
    openedFromFirstLayer_ = false;
    fetchMessage([this](const foundation::Value&) { show(true); });
}

// Builds the wanted screen from the current message and offers it to the delegate. With a scripted
// answer no screen is made: the answer goes straight to handleAction with a null controller, which
// is why finishing a screen has to accept null.
void ConsentManager::show(bool privacyManager) {
    if (scripted_) {
        log_.record("scriptedAnswer",
                    foundation::Value::dictionary({{"action", scripted_->description()}}));
        handleAction(*scripted_, nullptr);
        return;
    }
    std::weak_ptr<ConsentManager> weak = shared_from_this();
    if (privacyManager) {
        std::vector<std::string> accepted;
        // Starts the privacy manager from the stored choices; without a decision the list is
        // empty.
        if (auto s = stored()) accepted = s->acceptedCategories;
        screen_ = std::make_shared<PrivacyManagerViewController>(message_, accepted, weak);
    } else {
        screen_ = std::make_shared<ConsentMessageViewController>(message_, weak);
    }
    screenIsPrivacyManager_ = privacyManager;
    log_.record("uiReady", foundation::Value::dictionary(
                               {{"layer", privacyManager ? "privacyManager" : "firstLayer"}}));
    if (auto d = delegate_.lock()) d->onSPUIReady(screen_);
}

// Runs a choice to its end: the delegate hears of it first, while the previous decision is still
// the stored one. Then the screen is finished, and accepting, rejecting or saving also stores and
// reports a new decision.
void ConsentManager::handleAction(const ConsentAction& action,
                                  std::shared_ptr<ui::ViewController> controller) {
    log_.record("action", foundation::Value::dictionary({{"type", action.description()}}));
    // Locked once, so the same delegate stays alive and receives all callbacks of this action.
    auto d = delegate_.lock();
    if (d) d->onAction(action, controller);
    auto finishScreen = [&] {
        if (controller) {
            log_.record("uiFinished");
            if (d) d->onSPUIFinished(controller);
        }
        // Only the screen that acted is dropped; a late action from an older screen leaves a newer
        // one in place.
        if (screen_ == controller) screen_.reset();
    };
    switch (action.type) {
        case ConsentActionType::ShowPrivacyManager:
            // The old screen has to finish before show() creates the next one, so the delegate is
            // told to dismiss before it is told to present.
            finishScreen();
            openedFromFirstLayer_ = true;
            show(true);
            return;
        case ConsentActionType::PMCancel:
            finishScreen();
            // Back to the first layer when that is where the person came from and nothing is
            // decided.
            if (openedFromFirstLayer_ && !stored()) show(false);
            return;
        case ConsentActionType::Dismiss:
            finishScreen();
            return;
        case ConsentActionType::AcceptAll:
        case ConsentActionType::RejectAll:
        case ConsentActionType::SaveAndExit:
            // Stored before the screen finishes, so a delegate that asks for userData() in
            // onSPUIFinished already gets the new decision.
            decide(action);
            finishScreen();
            break;
    }
    // Read back from storage, so the delegate receives what a later start would load.
    ConsentUserData data = userData();
    log_.record("consentReady", foundation::Value::dictionary({{"source", "decision"}}));
    if (d) {
        d->onConsentReady(data);
        d->onSPFinished(data);
    }
}

// Turns a decision into grants, categories and consent-mode statuses and stores it.
void ConsentManager::decide(const ConsentAction& action) {
    std::vector<std::string> allCategories;
    for (const auto& c : message_["categories"].arrayValue())
        if (c["id"].isString()) allCategories.push_back(c["id"].string());
    // Rejecting and saving both start from nothing; the block below then adds the chosen
    // categories when saving.
    std::vector<std::string> accepted = action.type == ConsentActionType::AcceptAll ? allCategories
                                        : action.type == ConsentActionType::RejectAll
                                            ? std::vector<std::string>{}
                                            : std::vector<std::string>{};
    if (action.type == ConsentActionType::SaveAndExit) {
        // Choices the message does not list are dropped: with categories A and B, a saved choice
        // of A and X stores only A.
        for (const auto& c : action.acceptedCategories)
            if (std::find(allCategories.begin(), allCategories.end(), c) != allCategories.end())
                accepted.push_back(c);
    }
    GDPRConsent consent;
    // The identifier survives a change of mind; a new one is made only when none is stored.
    if (auto previous = stored()) consent.uuid = previous->uuid;
    if (consent.uuid.empty()) consent.uuid = foundation::UUID().UUIDString();
    consent.acceptedCategories = accepted;
    for (const auto& v : message_["vendors"].arrayValue()) {
        if (!v["id"].isString()) continue;
        // A vendor needs all its categories: one listing A and B is denied when only A was
        // accepted.
        consent.vendorGrants[v["id"].string()] =
            VendorGrant{allIn(stringList(v["categories"]), accepted)};
    }
    const auto& mode = message_["consentMode"];
    // Three outcomes: no value when the message has no list for the key, otherwise granted if
    // every listed category was accepted, else denied. Keeping "not stated" apart from "denied" is
    // why the result is optional.
    auto status = [&](const char* key) -> std::optional<ConsentModeStatus> {
        if (!mode[key].isArray()) return std::nullopt;
        return allIn(stringList(mode[key]), accepted) ? ConsentModeStatus::Granted
                                                      : ConsentModeStatus::Denied;
    };
    consent.googleConsentMode = {status("analytics_storage"), status("ad_storage"),
                                 status("ad_user_data"), status("ad_personalization")};
    const std::string path = storagePath();
    foundation::paths::ensureDirectory(storageFolder());
    // Written beside the target and then renamed over it, so a crash while writing leaves the
    // previous decision in place. The stream is a temporary that closes at the end of its
    // statement, so the text is flushed before the rename.
    const std::string temp = path + ".tmp";
    std::ofstream(temp, std::ios::trunc) << foundation::json::write(consent.toValue());
    std::rename(temp.c_str(), path.c_str());
    log_.record("stored", foundation::Value::dictionary(
                              {{"acceptedCategories", static_cast<long long>(accepted.size())}}));
}

}  // namespace services
