#pragma once
// Small helpers that every part of the list module uses alike.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/EntityManager.h"
#include "foundation/Bundle.h"
#include "foundation/Value.h"
#include "lists/ListsLog.h"
#include "store/ManagedObjectContext.h"
#include "ui/Screen.h"

namespace tunora::playable_table {

// The store's optional strings: absent or of another type reads as empty.
inline std::string text(const foundation::Value& v) {
    return v.isString() ? v.string() : std::string();
}

// The lists whose rows may carry a sponsored station.
inline bool isSponsoredList(long long listType) {
    return listType == 8 || listType == 9 || listType == 10;
}

inline bool inList(long long value, std::initializer_list<long long> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

inline bool isPad() { return ui::Screen::mainScreen().idiom() == ui::UserInterfaceIdiom::Pad; }

inline std::string localized(std::string_view key) { return foundation::LocalizedString(key); }

inline std::string localizedFormat(std::string_view key, std::vector<foundation::Value> args) {
    return foundation::LocalizedStringWithFormat(key, std::move(args));
}

// Saves what a row action or an edit changed in the main context; a failure is logged as
// `failure`.
inline void saveMainContext(std::string_view failure) {
    if (auto context = EntityManager::sharedInstance().mainContext())
        context->performAndWait([&] {
            if (context->hasChanges() && !context->save()) lists_log::general().error(failure);
        });
}

// The favourite animation's last frame (a favourite) and the running download's loop frame.
constexpr double kFavoriteFrame = 33;
constexpr double kDownloadRunningFrame = 14;

}  // namespace tunora::playable_table
