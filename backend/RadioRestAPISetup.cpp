// What creating the shared client sets up, and the login-cookie helpers of the account calls.
#include <cstdlib>

#include "backend/BackendLog.h"
#include "backend/RadioRestAPI.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "net/HTTPCookieStorage.h"

namespace tunora {
namespace {

using namespace backend_log;

using foundation::Value;

// The order fixes the index of each tag in adTags_, so a name moved here moves its tag for the
// code that reads that array. The loop in setUpSharedClient() counts to the same six.
constexpr const char* kAdUnitNames[6] = {"KEL_iOS_Sponsored_Home",
                                         "KEL_iOS_Promo_Station_Detail",
                                         "KEL_iOS_Promo_Video",
                                         "KEL_iOS_Sponsored_Discover_Radio",
                                         "KEL_iOS_Sponsored_Discover_Podcast",
                                         "KEL_iOS_Sponsored_Station_Detail"};
constexpr const char* kPrerollAdUnitName = "KEL_iOS_Preroll";
constexpr const char* kLoginCookieName = "tunora-stay-loggedin";
constexpr const char* kAccountPath = "user/account";

}  // namespace

// Looks in the environment first, then in the settings. An empty value counts as absent: with an
// empty variable and "123" in the settings, the result is "123".
std::string RadioRestAPI::adNetworkAccountCode() {
    if (const char* v = std::getenv("TUNORA_AD_ACCOUNT_CODE"); v && *v) return v;
    auto stored =
        foundation::UserDefaults::standardUserDefaults().stringForKey("TNRAdNetworkAccountCode");
    if (stored && !stored->empty()) return *stored;
    return "00000000";
}

namespace {

// Gives nothing when the base is not a valid URL or the path cannot be resolved against it; the
// cookie helpers below then stop early.
std::optional<foundation::URL> accountURL(const std::string& base) {
    auto baseURL = foundation::URL::fromString(base);
    if (!baseURL) return std::nullopt;
    return foundation::URL::fromString(kAccountPath, *baseURL);
}

}  // namespace

// Builds the ad tags before anything else. With account "123" the preroll tag becomes
// "/123/KEL_iOS_Preroll", and with test tags on "/123/KEL_iOS_Preroll_TEST".
void RadioRestAPI::setUpSharedClient() {
    const std::string account = adNetworkAccountCode();
    for (int i = 0; i < 6; ++i) adTags_[i] = "/" + account + "/" + kAdUnitNames[i];
    prerollAdTag_ = "/" + account + "/" + kPrerollAdUnitName;
    if (TNRAnalyticsHelper::sharedInstance().isDebugRunOrTestDevice()) {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        const bool testTags = defaults.boolForKey("TNRUseTestTags");
        // Records which tags this run was built with. The suffix is added only here, so a later
        // change of TNRUseTestTags has no effect on the tags until the next setup.
        defaults.setBool(testTags, "TNRUseTestTagsWasSetOnAppStart");
        if (testTags) {
            // Appending relies on the plain assignments above: they start each tag afresh, so a
            // second call does not add the suffix twice.
            for (auto& tag : adTags_) tag += "_TEST";
            prerollAdTag_ += "_TEST";
        }
    }
    observeDownloadRequests();
}

void RadioRestAPI::addLoginCookieToMutableRequest(net::URLRequest& request) {
    request.setHTTPShouldHandleCookies(true);
    const auto url = accountURL(baseURL());
    if (!url) return;
    // The cookies are chosen by the account URL, not by the URL of the request, so a request to
    // another path carries the account's cookies too.
    const auto cookies =
        net::HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(url->absoluteString());
    for (const auto& [field, value] : net::HTTPCookie::requestHeaderFieldsWithCookies(cookies))
        request.setValue(value, field);
}

// Returns the stay-logged-in cookie stored for the account URL, or nothing. If several match, the
// last one in the list wins.
std::optional<net::HTTPCookie> RadioRestAPI::localLoggedInCookie() {
    const auto url = accountURL(baseURL());
    if (!url) return std::nullopt;
    std::optional<net::HTTPCookie> found;
    for (const auto& cookie :
         net::HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(url->absoluteString()))
        if (cookie.name() == kLoginCookieName) found = cookie;
    return found;
}

// Compares two cookies given as dictionaries. If only one is a dictionary they differ; if neither
// is, they count as equal whatever they hold.
bool RadioRestAPI::compareCookie(const Value& a, const Value& b) {
    if (!a.isDictionary() || !b.isDictionary()) return a.isDictionary() == b.isDictionary();
    const auto& left = a.dictionaryValue();
    const auto& right = b.dictionaryValue();
    // With equal sizes, finding each left key on the right is enough to show that the key sets
    // match. Without this check {a:1} would equal {a:1, b:2}.
    if (left.size() != right.size()) return false;
    for (const auto& [key, value] : left) {
        auto it = right.find(key);
        if (it == right.end() || !(it->second == value)) return false;
    }
    return true;
}

}  // namespace tunora
