#pragma once
// The episodes kept for offline listening (downloaded or being downloaded), newest download
// first, editable; narrowed to one podcast's episodes when a downloaded-podcasts row hands
// it over. An invitation to discover or search podcasts while there are none.
#include <optional>
#include <string>

#include "screens/browse/DownloadsListVC.h"
#include "shell/PlayableDetailsInput.h"

namespace store {
class Predicate;
}

namespace tunora {

class MyDownloadedEpisodesVC : public DownloadsListVC, public PlayableDetailsInput {
public:
    using Ptr = std::shared_ptr<MyDownloadedEpisodesVC>;
    static constexpr const char* kScene = "MyDownloadedEpisodesVC";
    MyDownloadedEpisodesVC();
    ~MyDownloadedEpisodesVC() override;
    const char* className() const override { return "MyDownloadedEpisodesVC"; }

    const ObjectPtr& podcastMO() const { return podcastMO_; }
    void setPodcastMO(ObjectPtr podcast) override;
    ObjectPtr shownObject() const override { return podcastMO_; }
    std::string analyticsScreenName() const override { return "podcast_downloads"; }
    // Downloaded or downloading episodes, of the handed-over podcast when there is one.
    store::Predicate downloadedEpisodesPredicate() const;
    std::size_t numberOfElements() override;

protected:
    void configureList(PlayableTableVC& module) override;
    std::string screenTitle() const override;

private:
    ObjectPtr podcastMO_;
    // Taken when the podcast is handed over: a podcast deleted meanwhile still names it.
    std::optional<std::string> podcastSubdomain_;
};

}  // namespace tunora
