#pragma once
// A display adapter for in-app messages that draws nothing and reports every message as
// clicked. It is not installed: the push provider draws its messages itself.
#include <memory>

#include "services/CustomDisplayAdapter.h"

namespace tunora {

class CustomInAppMessageAdapter : public services::CustomDisplayAdapter {
public:
    static std::shared_ptr<CustomInAppMessageAdapter> adapterForMessage(
        const services::InAppMessage& message);

    const services::InAppMessage& message() const { return message_; }

    void prepareWithAssets(
        const foundation::Value& assets,
        std::function<void(services::CustomDisplayAdapterPrepareResult)> completion) override;
    bool isReadyToDisplay() override;
    void display(std::function<void(services::InAppMessageResolution)> completion) override;

private:
    struct Token {};

public:
    // Made only through adapterForMessage.
    CustomInAppMessageAdapter(Token, services::InAppMessage message)
        : message_(std::move(message)) {}

private:
    const services::InAppMessage message_;
};

}  // namespace tunora
