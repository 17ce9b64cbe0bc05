#pragma once
// A library list of favourites (stations, podcasts or the episode playlist): it opens at the
// row it is given and, while it shows, brings its list or call-to-action up to date on each
// announcement it follows, the favourites' always.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screens/browse/LibraryListVC.h"

namespace tunora {

class FavoriteListVC : public LibraryListVC {
public:
    static constexpr const char* kFavoritesUpdated = "TNRFavoritesUpdatedNotification";
    using LibraryListVC::LibraryListVC;
    ~FavoriteListVC() override;

    std::int32_t initialScrollToRow() const { return initialScrollToRow_; }
    void setInitialScrollToRow(std::int32_t row) override { initialScrollToRow_ = row; }
    bool observesFavorites() const { return observes(kFavoritesUpdated); }

protected:
    // The announcements followed while the list shows.
    virtual std::vector<std::string> observedNotifications() const { return {kFavoritesUpdated}; }
    bool observes(const std::string& name) const;
    void startObserving() override;
    void stopObserving() override;

private:
    std::int32_t initialScrollToRow_ = 0;
    std::vector<std::pair<std::string, foundation::NotificationCenter::ObserverToken>> observers_;
};

}  // namespace tunora
