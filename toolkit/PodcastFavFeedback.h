#pragma once
// The card of a favourite podcast, with the line about new-episode notifications.
#include <memory>

#include "toolkit/FeedbackCard.h"

namespace tunora {

class PodcastFavFeedback : public FeedbackCard {
public:
    PodcastFavFeedback() : FeedbackCard(true) {}
    const char* className() const override { return "PodcastFavFeedback"; }
    static std::shared_ptr<PodcastFavFeedback> podcastFavFeedback() {
        auto card = std::make_shared<PodcastFavFeedback>();
        card->setFrame({0, 0, kWidth, kHeight});
        return card;
    }
};

}  // namespace tunora
