#pragma once
// The contract of an in-app message display: prepared with the message's assets, asked
// whether it is ready, then asked to display and to report how the message ended.
#include <functional>
#include <memory>

#include "foundation/Value.h"
#include "services/InAppMessage.h"

namespace services {

enum class CustomDisplayAdapterPrepareResult { Success = 0, Retry = 1, Cancel = 2 };

class CustomDisplayAdapter {
public:
    using Factory = std::function<std::shared_ptr<CustomDisplayAdapter>(const InAppMessage&)>;
    virtual ~CustomDisplayAdapter() = default;
    virtual void prepareWithAssets(
        const foundation::Value& assets,
        std::function<void(CustomDisplayAdapterPrepareResult)> completion) = 0;
    virtual bool isReadyToDisplay() = 0;
    virtual void display(std::function<void(InAppMessageResolution)> completion) = 0;
};

}  // namespace services
