// The client's remote-configuration entry points; the mirror itself is RemoteConfigIngest.
#include "backend/RadioRestAPI.h"
#include "backend/RemoteConfigIngest.h"

namespace tunora {

void RadioRestAPI::fetchFirebaseRemoteConfig() {
    RemoteConfigIngest::sharedInstance().fetchFirebaseRemoteConfig();
}

void RadioRestAPI::saveRemoteConfig() { RemoteConfigIngest::sharedInstance().saveRemoteConfig(); }

}  // namespace tunora
