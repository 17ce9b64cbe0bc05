// The brand site's web address the widget links and the system's suggestions point to.
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "foundation/StringUtils.h"
#include "shell/TNRAppDelegate.h"

namespace tunora {

std::string TNRAppDelegate::baseWebURL() {
    const std::string language = RadioRestAPI::languageKey();
    const std::string api = TNRAPI::apiUrlForKey(language).value_or("");
    return foundation::StringUtils::replacingOccurrences(api, "api.", "www.");
}

}  // namespace tunora
