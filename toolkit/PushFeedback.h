#pragma once
// The card that asks for notification permission after a podcast favourite.
#include <memory>

#include "toolkit/FeedbackCard.h"

namespace tunora {

class PushFeedback : public FeedbackCard {
public:
    PushFeedback() : FeedbackCard(true) {}
    const char* className() const override { return "PushFeedback"; }
    static std::shared_ptr<PushFeedback> pushFeedback() {
        auto card = std::make_shared<PushFeedback>();
        card->setFrame({0, 0, kWidth, kHeight});
        return card;
    }
};

}  // namespace tunora
