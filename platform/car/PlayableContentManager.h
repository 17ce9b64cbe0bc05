/*
 * Connects a head unit to the application through one shared manager. The application registers a
 * data source, which describes the content tree, and a delegate, which starts playback; both are
 * held weakly, so the application must keep them alive.
 */
#pragma once
// The older car interface: the head unit walks a tree of content items that the
// application's data source serves by index path, and asks its delegate to play one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "car/ContentItem.h"
#include "foundation/Result.h"

namespace car {

using ContentIndexPath = std::vector<std::size_t>;
using ContentCompletion = std::function<void(std::optional<foundation::Error>)>;

// The counting and item methods answer at once, while loading and lookup by identifier report
// through a completion.
class PlayableContentDataSource {
public:
    virtual ~PlayableContentDataSource() = default;
    virtual std::size_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) = 0;
    virtual ContentItem::Ptr contentItemAtIndexPath(const ContentIndexPath& path) = 0;
    // The completion carries an error on failure and an empty optional otherwise.
    virtual void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path,
                                                   ContentCompletion completion) = 0;
    // Optional to override; by default no level shows progress.
    virtual bool childItemsDisplayPlaybackProgressAtIndexPath(const ContentIndexPath&) {
        return false;
    }
    virtual void contentItemForIdentifier(
        const std::string& identifier,
        std::function<void(ContentItem::Ptr, std::optional<foundation::Error>)> completion) = 0;
};

// Declared early because the delegate's methods take the manager by reference.
class PlayableContentManager;

class PlayableContentDelegate {
public:
    virtual ~PlayableContentDelegate() = default;
    // The delegate must implement this one; the completion reports how the request ended.
    virtual void playableContentManagerInitiatePlaybackOfContentItemAtIndexPath(
        PlayableContentManager& manager, const ContentIndexPath& path,
        ContentCompletion completion) = 0;
    virtual void playableContentManagerDidUpdateContext(PlayableContentManager&) {}
};

class PlayableContentManager {
public:
    static PlayableContentManager& sharedManager();

    void setDataSource(std::weak_ptr<PlayableContentDataSource> source) {
        dataSource_ = std::move(source);
    }
    // Null when no source was set or it has been destroyed. Hold the returned pointer while using
    // it, as it keeps the source alive meanwhile.
    std::shared_ptr<PlayableContentDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<PlayableContentDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<PlayableContentDelegate> delegate() const { return delegate_.lock(); }

    // The reference follows later calls of setNowPlayingIdentifiers, so copy the list to keep an
    // old one.
    const std::vector<std::string>& nowPlayingIdentifiers() const { return nowPlaying_; }
    // Replaces the whole list and notifies nobody.
    void setNowPlayingIdentifiers(std::vector<std::string> ids) { nowPlaying_ = std::move(ids); }

    void resetForTesting();

private:
    std::weak_ptr<PlayableContentDataSource> dataSource_;
    std::weak_ptr<PlayableContentDelegate> delegate_;
    std::vector<std::string> nowPlaying_;
};

}  // namespace car
