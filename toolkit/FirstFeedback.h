#pragma once
// The card of a first favourite, playlist entry or download.
#include <memory>

#include "toolkit/FeedbackCard.h"

namespace tunora {

class FirstFeedback : public FeedbackCard {
public:
    FirstFeedback() : FeedbackCard(false) {}
    const char* className() const override { return "FirstFeedback"; }
    static std::shared_ptr<FirstFeedback> firstFeedback() {
        auto card = std::make_shared<FirstFeedback>();
        card->setFrame({0, 0, kWidth, kHeight});
        return card;
    }
};

}  // namespace tunora
