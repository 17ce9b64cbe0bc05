#pragma once
// The car's playable-content tree: tabs, lists, stations, podcasts and episodes served by
// index path. Every index path maps to a menu id, which decides the item, its children and
// the backend request made when the head unit loads them. Each call resolves its list from
// its own index path, so requests the head unit interleaves cannot mix up their lists.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "car/PlayableContentManager.h"
#include "catalogue/PlayableContentObservers.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"

namespace foundation {
class Timer;
}
namespace store {
class ManagedObject;
}
namespace ui {
class Image;
}

namespace tunora {

class CarPlayDataSource : public car::PlayableContentDataSource,
                          public PlayableContentObservers,
                          public std::enable_shared_from_this<CarPlayDataSource> {
public:
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    using Objects = std::vector<ObjectPtr>;
    using Path = car::ContentIndexPath;

    enum MenuItemId : int {
        UnknownItem = 0,
        HomeTab = 1,
        RadioTab = 2,
        PodcastTab = 3,
        HomeContinueEpisode = 4,
        HomeRecentRadios = 5,
        HomeDownloads = 6,
        HomeYourPodcasts = 7,
        HomePodcastFavorites = 8,
        HomeNewEpisodes = 9,
        HomeRecentEpisodes = 10,
        HomeRadioFavorites = 11,
        HomeYourPlaylist = 12,
        RadioLocalRadios = 13,
        RadioHighlightsX = 14,
        RadioTop100Radios = 15,
        RadioAdFreeRadios = 16,
        PodcastLocalPodcasts = 17,
        PodcastTrendingPodcasts = 18,
        PodcastTop100Podcasts = 19,
        EpisodeItem = 20,
        PodcastItem = 21,
        RadioItem = 22,
    };
    static const char* menuItemName(int id);

    // The list whose children lie under a path, with what a play request names of it.
    struct PathList {
        Objects elements;
        std::optional<std::string> name;
        foundation::Value predicate;
        foundation::Value sortDescriptors;
    };

    CarPlayDataSource();
    ~CarPlayDataSource() override;

    // --- the data source ---
    std::size_t numberOfChildItemsAtIndexPath(const Path& path) override;
    car::ContentItem::Ptr contentItemAtIndexPath(const Path& path) override;
    void beginLoadingChildItemsAtIndexPath(const Path& path,
                                           car::ContentCompletion completion) override;
    bool childItemsDisplayPlaybackProgressAtIndexPath(const Path&) override { return true; }
    void contentItemForIdentifier(
        const std::string& identifier,
        std::function<void(car::ContentItem::Ptr, std::optional<foundation::Error>)> completion)
        override;

    int menuItemIdForIndexPath(const Path& path) const;
    // The list of a list id's path (its children); empty for anything else.
    PathList listAtIndexPath(const Path& path) const;

    void activateObservers();
    void deactiveObservers() override;
    void registerNotifications();
    void unregisterNotifications();
    void restartNowPlayingTimer();
    void nowPlayingTimerAction();
    void updateContentForSubdomain(const std::string& subdomain);
    void handlePlaybackProgressUpdate();
    void fetchAllLists();

    // --- builders ---
    car::ContentItem::Ptr stationContentItemForPosition(const ObjectPtr& station, bool isPodcast);
    car::ContentItem::Ptr episodeContentItem(const ObjectPtr& episode);
    static std::shared_ptr<ui::Image> artworkForPlayableMO(const ObjectPtr& object);
    static std::string podcastSubtitle(const ObjectPtr& podcast);

    // --- what the last count or build left (the item for an identifier reads it) ---
    const Objects& playableElements() const { return playableElements_; }
    const std::optional<std::string>& playInfoEpisodeListName() const { return listName_; }
    const foundation::Value& playInfoEpisodeListPredicate() const { return listPredicate_; }
    const foundation::Value& playInfoEpisodeListSortDescriptors() const { return listSort_; }
    const std::map<std::string, car::ContentItem::Ptr>& radioContentItems() const {
        return radios_;
    }
    const std::map<std::string, car::ContentItem::Ptr>& podcastContentItems() const {
        return podcasts_;
    }
    const std::map<std::string, car::ContentItem::Ptr>& episodeContentItems() const {
        return episodes_;
    }
    const std::shared_ptr<foundation::Timer>& nowPlayingTimer() const { return timer_; }
    std::size_t observerCount() const { return observers_.size(); }

    // Gives the shared playable-content manager this tree and its playback delegate.
    static void install();

private:
    std::size_t highlightCount() const;
    std::string tabTitle(std::size_t tab) const;
    car::ContentItem::Ptr listItem(std::string title);
    void remember(const PathList& list);

    Objects playableElements_;
    std::optional<std::string> listName_;
    foundation::Value listPredicate_, listSort_;
    std::map<std::string, car::ContentItem::Ptr> radios_, podcasts_, episodes_;
    car::ContentItem::Ptr localRadiosListItem_, localPodcastsListItem_, adFreeRadiosListItem_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    std::shared_ptr<foundation::Timer> timer_;
};

}  // namespace tunora
