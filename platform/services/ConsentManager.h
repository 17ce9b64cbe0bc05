#pragma once
// The consent platform's manager: loads the consent message for a property and shows it
// (first layer) only when no decision is stored; with a stored decision it reports that
// consent without showing anything. Opens the privacy manager on request. Decisions are
// stored per property between runs; clearAllData forgets them. Use from the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/CallLog.h"
#include "services/ConsentAction.h"
#include "services/ConsentConfiguration.h"
#include "services/ConsentDelegate.h"
#include "services/ConsentUserData.h"

namespace services {

class ConsentManager : public std::enable_shared_from_this<ConsentManager> {
public:
    static std::shared_ptr<ConsentManager> create(long long accountId, long long propertyId,
                                                  PropertyName propertyName, Campaigns campaigns,
                                                  MessageLanguage language,
                                                  std::weak_ptr<ConsentDelegate> delegate);

    MessageLanguage messageLanguage() const { return language_; }
    void setMessageLanguage(MessageLanguage language) { language_ = language; }

    // The first layer, or the stored consent.
    void loadMessage();
    // The privacy manager (the settings layer) with the stored choices preselected.
    void loadGDPRPrivacyManager(const std::string& pmId);
    // What is stored for this property (nothing before a decision).
    ConsentUserData userData() const;

    // Tests: answer the next screens with this action instead of showing them.
    void setScriptedAction(std::optional<ConsentAction> action) { scripted_ = std::move(action); }

    // Forgets every stored decision of every property.
    static void clearAllData();
    // The folder of stored decisions; empty means <data home>/consent.
    static void setStorageFolder(std::string folder);
    static std::string storageFolder();
    // The consent service; empty means $TUNORA_BACKEND_URL + "/consent".
    static void setServiceURL(std::string url);
    static void setRequestTimeout(double seconds);

    CallLog& callLog() { return log_; }

    // From the screens.
    void handleAction(const ConsentAction& action, std::shared_ptr<ui::ViewController> controller);

private:
    ConsentManager() = default;
    void fetchMessage(std::function<void(const foundation::Value&)> then);
    void show(bool privacyManager);
    void decide(const ConsentAction& action);
    std::string storagePath() const;
    std::optional<GDPRConsent> stored() const;

    long long accountId_ = 0, propertyId_ = 0;
    std::string propertyName_;
    Campaigns campaigns_;
    MessageLanguage language_ = MessageLanguage::English;
    std::weak_ptr<ConsentDelegate> delegate_;
    std::optional<ConsentAction> scripted_;
    foundation::Value message_;
    std::shared_ptr<ui::ViewController> screen_;
    bool screenIsPrivacyManager_ = false;
    bool openedFromFirstLayer_ = false;
    CallLog log_;
};

}  // namespace services
