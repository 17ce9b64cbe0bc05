/*
 * Answers each step of the display sequence at once and logs it: preparing succeeds without using
 * the assets, the adapter is always ready, and displaying completes as a click. Both completions
 * run before the call returns, so callers must be ready for that.
 */
#include "measurement/CustomInAppMessageAdapter.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"

namespace tunora {

namespace {
const foundation::Logger& adapterLog() {
    static const foundation::Logger log(foundation::Bundle::mainBundle().bundleIdentifier(),
                                        "AIRSHIP_IN_APP_MESSAGE");
    return log;
}
}  // namespace

std::shared_ptr<CustomInAppMessageAdapter> CustomInAppMessageAdapter::adapterForMessage(
    const services::InAppMessage& message) {
    adapterLog().debug("adapter for message: " + message.description());
    // make_shared needs a public constructor; the private Token keeps other code from calling it.
    return std::make_shared<CustomInAppMessageAdapter>(Token{}, message);
}

void CustomInAppMessageAdapter::prepareWithAssets(
    const foundation::Value& assets,
    std::function<void(services::CustomDisplayAdapterPrepareResult)> completion) {
    adapterLog().debug("prepare with assets: " + assets.description());
    completion(services::CustomDisplayAdapterPrepareResult::Success);
}

bool CustomInAppMessageAdapter::isReadyToDisplay() {
    adapterLog().debug("isReadyToDisplay");
    return true;
}

void CustomInAppMessageAdapter::display(
    std::function<void(services::InAppMessageResolution)> completion) {
    adapterLog().debug("display");
    completion(services::InAppMessageResolution::messageClick());
}

}  // namespace tunora
