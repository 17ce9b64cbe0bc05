/*
 * Turns a consent choice into the fixed text that the consent manager writes to its call log.
 */
#include "services/ConsentAction.h"

namespace services {

std::string ConsentAction::description() const {
    switch (type) {
        case ConsentActionType::SaveAndExit:
            return "SaveAndExit";
        case ConsentActionType::PMCancel:
            return "PMCancel";
        case ConsentActionType::AcceptAll:
            return "AcceptAll";
        case ConsentActionType::ShowPrivacyManager:
            return "ShowPrivacyManager";
        case ConsentActionType::RejectAll:
            return "RejectAll";
        case ConsentActionType::Dismiss:
            return "Dismiss";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "?";
}

}  // namespace services
