#include "screens/browse/FavoriteListVC.h"

#include <algorithm>

namespace tunora {

FavoriteListVC::~FavoriteListVC() { FavoriteListVC::stopObserving(); }

bool FavoriteListVC::observes(const std::string& name) const {
    return std::any_of(observers_.begin(), observers_.end(),
                       [&](const auto& o) { return o.first == name && o.second; });
}

void FavoriteListVC::startObserving() {
    stopObserving();
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const auto& name : observedNotifications())
        observers_.emplace_back(
            name,
            center.addObserver(
                name, nullptr, foundation::NotificationCenter::Delivery::MainQueue,
                [this](const foundation::Notification&) { updateModuleVisibiltyAnimated(true); }));
}

void FavoriteListVC::stopObserving() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (auto& [name, token] : observers_)
        if (token) center.removeObserver(token);
    observers_.clear();
}

}  // namespace tunora
