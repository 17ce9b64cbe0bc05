/*
 * Turns a song's search text into a store query, picks the first track's page address out of the
 * JSON answer and hands it to the desktop. `openITunesForSongInfo` starts the path, `lookup`
 * builds the address through `countryCode` and `searchURL` and sends it over the shared session,
 * and the outcome comes back through the main queue. A `Result` has three forms: a link,
 * `noResults`, or neither, which stands for a failure already logged. The settings are read from
 * user defaults during each lookup, so a changed address or token counts from the next one.
 */
#include "screens/details/TNRITunesLink.h"

#include <cstdlib>

#include "catalogue/TNRSongInfo.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "net/HTTPURLResponse.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDataTask.h"
#include "screens/details/DetailsLog.h"
#include "ui/Application.h"

namespace tunora {

namespace {

// `from` must not be empty: an empty text matches at every position and the loop would not end.
// The search goes on behind the inserted text, so a `to` containing `from` is not replaced again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string lower(std::string text) {
    // The cast is needed because `tolower` is undefined for negative values, which a plain `char`
    // may hold for bytes above 127.
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string TNRITunesLink::musicStoreBaseURL() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    std::string base = defaults.stringForKey(kMusicStoreURLKey).value_or("");
    // A stored but empty setting counts as unset, so the environment variable gets its turn.
    if (base.empty()) {
        const char* backend = std::getenv("TUNORA_BACKEND_URL");
        // `getenv` returns null for an unset variable, and a string must not be built from null.
        std::string root = backend ? backend : "";
        while (!root.empty() && root.back() == '/') root.pop_back();
        if (!root.empty()) base = root + "/musicstore";
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string TNRITunesLink::searchURL(std::string_view encodedTerm, std::string_view country) {
    const std::string base = musicStoreBaseURL();
    if (base.empty()) return {};
    return replaceAll(
        base + "/search?term=" + std::string(encodedTerm) + "&country=" + std::string(country),
        "%20", "+");
}

std::string TNRITunesLink::countryCode() {
    const auto locale = foundation::Locale::current();
    std::string code = lower(locale.regionCode().value_or(""));
    if (code.empty()) code = "us";
    details_log::general().debug("Country code: " + code +
                                 " displayName: " + locale.localizedStringForRegionCode(code));
    return code;
}

net::URLSession& TNRITunesLink::session() {
    // Created on the first call, once even if threads race for it, and kept until the program
    // ends, so the returned reference stays valid.
    static const auto shared = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    return *shared;
}

void TNRITunesLink::lookup(std::string_view encodedTerm, std::function<void(const Result&)> done) {
    const std::string url = searchURL(encodedTerm, countryCode());
    // Holds `done` by value, because the answer comes after `lookup` has returned. The early exit
    // without an address takes this way too, so callers get one kind of delivery.
    auto finish = [done](Result result) {
        foundation::dispatch::mainAsync([done, result] { done(result); });
    };
    if (url.empty()) {
        details_log::general().info("No music store address: set " +
                                    std::string(kMusicStoreURLKey));
        return finish({});
    }
    net::URLRequest request(url);
    request.setMaximumResponseLength(kMaxAnswerBytes);
    auto task = session().dataTaskWithRequest(
        request,
        [url, finish](const foundation::Data& data, std::shared_ptr<net::URLResponse> response,
                      std::optional<foundation::Error> error) {
            auto& log = details_log::general();
            // The cast gives null both for no response and for one that is not HTTP; both fail
            // below and are logged as status 0 when there is no error.
            const auto* http = dynamic_cast<const net::HTTPURLResponse*>(response.get());
            if (error || !http || http->statusCode() != 200) {
                log.info("Cannot download " + url + " because of " +
                         (error ? error->description()
                                : "status " + std::to_string(http ? http->statusCode() : 0)));
                return finish({});
            }
            auto parsed = foundation::json::parse(
                std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
            if (!parsed.ok()) {
                log.info("iTunes result parsing error: " + parsed.error().description());
                return finish({});
            }
            const auto& answer = parsed.value();
            log.debug("search result from iTunes: " + foundation::json::write(answer));
            if (answer["resultCount"].integerValue() == 0) {
                log.info("no results from iTunes search");
                Result none;
                none.noResults = true;
                return finish(none);
            }
            // A first result without a usable address is a failure, not an empty search:
            // `noResults` stays false and the user is told nothing.
            const auto track = answer["results"][0]["trackViewUrl"];
            if (!track.isString() || track.stringValue().empty()) {
                log.info("no trackViewUrl");
                return finish({});
            }
            const std::string token = foundation::UserDefaults::standardUserDefaults()
                                          .stringForKey(kAffiliateTokenKey)
                                          .value_or(kDefaultAffiliateToken);
            Result found;
            // Appending with "&" relies on the track link having a query already: "...?id=7"
            // becomes "...?id=7&at=<token>".
            found.link = track.stringValue() + "&at=" + token;
            log.debug("iTunes affiliate link: " + *found.link);
            finish(found);
        });
    // The task is created suspended; without this call no request goes out and `done` is not
    // called.
    task->resume();
}

bool TNRITunesLink::open(const std::string& link) {
    // The https page opens as it is, in the desktop's browser.
    auto url = foundation::URL::fromString(link);
    return url && ui::Application::shared().openOnDesktop(*url);
}

void TNRITunesLink::openITunesForSongInfo(const TNRSongInfo& info) {
    const auto term = info.iTunesSearchString();
    if (!term || term->empty()) {
        details_log::general().info("No iTunesSearchString");
        return;
    }
    // The callback captures nothing, so this object may be gone when the answer arrives.
    lookup(*term, [](const Result& result) {
        if (result.link) {
            open(*result.link);
        } else if (result.noResults) {
            foundation::NotificationCenter::defaultCenter().post(
                "TNRErrorNotification", nullptr,
                foundation::Value::dictionary({{"TNRNotificationOverlayMessage",
                                                foundation::Value(foundation::LocalizedString(
                                                    "tnr_msg_error_genericRetry"))}}));
        }
    });
}

}  // namespace tunora
