#pragma once
// All favourite podcasts or, in playlist mode, the listener's episode playlist; editable;
// an invitation to discover or search podcasts while the list is empty.
#include <cstdint>
#include <string>

#include "foundation/NotificationCenter.h"
#include "screens/browse/LibraryListVC.h"

namespace tunora {

class MyFavoritePodcastsVC : public LibraryListVC {
public:
    using Ptr = std::shared_ptr<MyFavoritePodcastsVC>;
    static constexpr const char* kScene = "MyFavoritePodcastsVC";
    MyFavoritePodcastsVC();
    ~MyFavoritePodcastsVC() override;
    const char* className() const override { return "MyFavoritePodcastsVC"; }

    // Set before the view loads.
    bool isUserPlaylist() const { return isUserPlaylist_; }
    void setIsUserPlaylist(bool v) override { isUserPlaylist_ = v; }
    std::int32_t initialScrollToRow() const { return initialScrollToRow_; }
    void setInitialScrollToRow(std::int32_t row) override { initialScrollToRow_ = row; }
    std::string analyticsScreenName() const override {
        return isUserPlaylist_ ? "podcast_user_playlist" : "full_list_favorite_podcast";
    }
    std::size_t numberOfElements() override;
    bool observesFavorites() const { return bool(favUpdateObserver_); }
    bool observesPlaylist() const { return bool(playlistUpdateObserver_); }

    void handleDiscoverPodcasts();
    void handleSearchPodcasts();

protected:
    void configureList(PlayableTableVC& module) override;
    void configureAction(ui::ViewController& module) override;
    std::string screenTitle() const override;
    void startObserving() override;
    void stopObserving() override;

private:
    bool isUserPlaylist_ = false;
    std::int32_t initialScrollToRow_ = 0;
    foundation::NotificationCenter::ObserverToken favUpdateObserver_;
    // Playlist mode: the playlist changes without the favourites' announcement.
    foundation::NotificationCenter::ObserverToken playlistUpdateObserver_;
};

}  // namespace tunora
