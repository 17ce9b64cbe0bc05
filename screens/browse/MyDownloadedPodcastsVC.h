#pragma once
// The podcasts with at least one downloaded or downloading episode, by name, editable; a row
// opens that podcast's downloaded episodes.
#include <string>

#include "screens/browse/DownloadsListVC.h"

namespace store {
class Predicate;
}

namespace tunora {

class MyDownloadedPodcastsVC : public DownloadsListVC {
public:
    using Ptr = std::shared_ptr<MyDownloadedPodcastsVC>;
    static constexpr const char* kScene = "MyDownloadedPodcastsVC";
    MyDownloadedPodcastsVC();
    ~MyDownloadedPodcastsVC() override;
    const char* className() const override { return "MyDownloadedPodcastsVC"; }

    std::string analyticsScreenName() const override { return "podcast_downloads_level1"; }
    static store::Predicate downloadedPodcastsPredicate();
    std::size_t numberOfElements() override;

protected:
    void configureList(PlayableTableVC& module) override;
    std::string screenTitle() const override;
};

}  // namespace tunora
