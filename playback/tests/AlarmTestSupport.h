#pragma once
// The alarm's surroundings for tests: a notification centre of its own (its file under the
// test folder, a recording presenter), an application delegate that records the detail
// screens asked for, and the alarm keys cleaned before and after.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/tests/CatalogueTestSupport.h"
#include "foundation/FilePaths.h"
#include "foundation/UserDefaults.h"
#include "notify/RecordingNotificationPresenter.h"
#include "notify/UserNotificationCenter.h"
#include "playback/AlarmManager.h"
#include "playback/Player.h"

namespace tunora::testing {

class AlarmAppDelegate : public FakeAppDelegate {
public:
    void showStationForSubdomain(std::string_view subdomain, unsigned type) override {
        shownStations.emplace_back(std::string(subdomain), type);
    }
    std::vector<std::pair<std::string, unsigned>> shownStations;
};

// One process's view of the alarm: its notification centre and its manager.
struct AlarmProcess {
    std::shared_ptr<notify::RecordingNotificationPresenter> presenter;
    std::shared_ptr<notify::UserNotificationCenter> center;
    std::shared_ptr<AlarmManager> alarm;

    // Starts "a process": a centre that reads the requests file, then the manager.
    void launch(const std::string& storePath, const std::shared_ptr<AlarmAppDelegate>& delegate) {
        presenter = std::make_shared<notify::RecordingNotificationPresenter>();
        notify::UserNotificationCenter::Options options;
        options.storePath = storePath;
        options.presenter = presenter;
        center = std::make_shared<notify::UserNotificationCenter>(options);
        center->setAuthorizationStatus(notify::AuthorizationStatus::Authorized);
        center->setDelegate(delegate);
        notify::UserNotificationCenter::setCurrentForTesting(center);
        alarm = std::make_shared<AlarmManager>();
        AlarmManager::setSharedInstanceForTesting(alarm);
    }
    // Ends it: nothing of it stays but its files.
    void quit() {
        AlarmManager::setSharedInstanceForTesting(nullptr);
        alarm.reset();
        notify::UserNotificationCenter::setCurrentForTesting(nullptr);
        center.reset();
        presenter.reset();
    }
};

inline void clearAlarmKeys() {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    for (const char* key :
         {AlarmManager::CurrentAlarmTimeKey, AlarmManager::CurrentAlarmStationIdKey,
          AlarmManager::SelectedAlarmWeekdaysKey, AlarmManager::AlarmIsActiveKey,
          Player::AudioSessionNeededForAlarmClockKey})
        d.removeObjectForKey(key);
}

}  // namespace tunora::testing
