#pragma once
// The podcasts with at least one downloaded or downloading episode, by name, editable; a row
// opens that podcast's downloaded episodes.
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screens/browse/LibraryListVC.h"

namespace store {
class Predicate;
}

namespace tunora {

class MyDownloadedPodcastsVC : public LibraryListVC {
public:
    using Ptr = std::shared_ptr<MyDownloadedPodcastsVC>;
    static constexpr const char* kScene = "MyDownloadedPodcastsVC";
    MyDownloadedPodcastsVC();
    ~MyDownloadedPodcastsVC() override;
    const char* className() const override { return "MyDownloadedPodcastsVC"; }

    std::string analyticsScreenName() const override { return "podcast_downloads_level1"; }
    static store::Predicate downloadedPodcastsPredicate();
    std::size_t numberOfElements() override;
    std::size_t observerCount() const { return vcObserver_.size(); }

    void handleDiscoverPodcasts();
    void handleSearchPodcasts();

protected:
    void configureList(PlayableTableVC& module) override;
    void configureAction(ui::ViewController& module) override;
    std::string screenTitle() const override;
    void startObserving() override;
    void stopObserving() override;

private:
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
};

}  // namespace tunora
