#pragma once
// The podcast tab's stand-alone container: the listener's podcast page and the podcast
// discover page. It opens the page last shown (stored by the pages), else the listener's page
// when the library holds favourites or downloads, else discover.
#include <optional>

#include "screens/browse/RadioVC.h"

namespace tunora {

class PodcastVC : public RadioVC {
public:
    static constexpr const char* kScene = "PodcastVC";
    static constexpr const char* kInitialSegmentKey = "PodcastInitialSegmentIndex";
    PodcastVC();
    const char* className() const override { return "PodcastVC"; }

    // Nil: not chosen yet (the radio container's unsigned index of the same name is hidden).
    const std::optional<long>& initialSegmentIndex() const { return podcastInitial_; }
    void setInitialSegmentIndex(std::optional<long> index) { podcastInitial_ = index; }
    // The page the last appearance chose.
    long chosenIndex() const { return chosen_; }

protected:
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::optional<long> podcastInitial_;
    long chosen_ = -1;
};

}  // namespace tunora
