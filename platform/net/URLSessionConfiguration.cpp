/*
 * Builds session configurations that start with the process-wide cookie storage; the background
 * variant also stores its identifier and turns launch events on, leaving the header's defaults
 * elsewhere.
 */
#include "net/URLSessionConfiguration.h"

namespace net {

URLSessionConfiguration::URLSessionConfiguration()
    : cookieStorage_(net::HTTPCookieStorage::sharedHTTPCookieStorage()) {}

URLSessionConfiguration URLSessionConfiguration::defaultSessionConfiguration() {
    return URLSessionConfiguration();
}

URLSessionConfiguration URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
    std::string identifier) {
    URLSessionConfiguration c;
    c.identifier_ = std::move(identifier);
    c.sendsLaunchEvents_ = true;
    return c;
}

}  // namespace net
