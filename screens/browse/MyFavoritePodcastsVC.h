#pragma once
// All favourite podcasts or, in playlist mode, the listener's episode playlist; editable;
// an invitation to discover or search podcasts while the list is empty.
#include <string>
#include <vector>

#include "screens/browse/FavoriteListVC.h"

namespace tunora {

class MyFavoritePodcastsVC : public FavoriteListVC {
public:
    using Ptr = std::shared_ptr<MyFavoritePodcastsVC>;
    static constexpr const char* kScene = "MyFavoritePodcastsVC";
    static constexpr const char* kPlaylistUpdated = "TNRUserPlaylistUpdatedNotification";
    MyFavoritePodcastsVC();
    const char* className() const override { return "MyFavoritePodcastsVC"; }

    // Set before the view loads.
    bool isUserPlaylist() const { return isUserPlaylist_; }
    void setIsUserPlaylist(bool v) override { isUserPlaylist_ = v; }
    std::string analyticsScreenName() const override {
        return isUserPlaylist_ ? "podcast_user_playlist" : "full_list_favorite_podcast";
    }
    std::size_t numberOfElements() override;
    bool observesPlaylist() const { return observes(kPlaylistUpdated); }

    void handleDiscoverPodcasts();
    void handleSearchPodcasts();

protected:
    void configureList(PlayableTableVC& module) override;
    void configureAction(ui::ViewController& module) override;
    std::string screenTitle() const override;
    std::vector<std::string> observedNotifications() const override;

private:
    bool isUserPlaylist_ = false;
};

}  // namespace tunora
