/*
 * Asks the backend for a station's current title and hands it to the caller, after writing it into
 * the app group's stored item. fetchNowPlayingTitle builds the address from productionBaseURL and
 * the escaped id and starts one task on a session of its own; the task's handler passes the body
 * to nowPlayingTitle. A bad address, a failed request or an answer without a title ends in a
 * completion with nothing and leaves the stored item alone.
 */
#include "widget/NetworkAPI.h"

#include <cstdlib>
#include <memory>

#include "foundation/CharacterSet.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/PercentEncoding.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDataTask.h"
#include "widget/PlayableDetail.h"

namespace tunora::widget {

using foundation::Value;

namespace {

constexpr const char* kBuiltInProductionBase = "https://prod.radio-api.tunora.net/";

// Only unreserved characters stay as they are.
std::string queryValue(std::string_view value) {
    // Built once for the process; "a&b", for example, becomes "a%26b".
    static const auto allowed = foundation::CharacterSet::fromCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return foundation::addingPercentEncoding(value, allowed);
}

}  // namespace

std::optional<std::string> NetworkAPI::nowPlayingTitle(std::string_view answer) {
    auto parsed = foundation::json::parse(answer);
    if (!parsed) return std::nullopt;
    const Value& top = parsed.value();
    if (!top.isArray() || top.arrayValue().empty()) return std::nullopt;
    const Value& first = top.arrayValue()[0];
    // Only the first element counts: [{"title":"A"},{"title":"B"}] gives A, while
    // [{"title":5},{"title":"B"}] gives nothing.
    if (!first.isDictionary() || !first["title"].isString()) return std::nullopt;
    return first["title"].stringValue();
}

std::string NetworkAPI::productionBaseURL() {
    const char* env = std::getenv("TUNORA_BACKEND_URL");
    // An empty variable counts as unset, so base is never empty and back() below has a character
    // to read.
    std::string base = env && *env ? env : kBuiltInProductionBase;
    if (base.back() != '/') base += '/';
    return base;
}

void NetworkAPI::fetchNowPlayingTitle(std::string_view stationId,
                                      std::function<void(std::optional<std::string>)> completion) {
    // Copied because the handler runs later, when the caller's view may no longer point at live
    // text.
    const std::string id(stationId);
    // The id is one query value: escaped, so that "&" or "#" in it cannot change the request.
    const std::string address =
        productionBaseURL() + "stations/now-playing?stationIds=" + queryValue(id);
    auto url = foundation::URL::fromString(address);
    if (!url) {
        widgetLogger().error("No valid now-playing address for the stored station");
        completion(std::nullopt);
        return;
    }
    auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.setTimeoutIntervalForRequest(kTimeout);
    configuration.setTimeoutIntervalForResource(kTimeout);
    auto session = net::URLSession::sessionWithConfiguration(configuration);
    auto task = session->dataTaskWithURL(
        address,
        [session, id, completion](const foundation::Data& body, std::shared_ptr<net::URLResponse>,
                                  std::optional<foundation::Error> error) {
            // The handler's capture keeps the session alive until the answer. Ending it comes
            // before the branches, so that failure and success both do it.
            session->finishTasksAndInvalidate();
            if (error) {
                widgetLogger().info("The now-playing request failed: " + error->message);
                completion(std::nullopt);
                return;
            }
            auto title = nowPlayingTitle(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
            if (!title) {
                widgetLogger().info("The now-playing answer holds no title");
                completion(std::nullopt);
                return;
            }
            if (auto suite = foundation::UserDefaults::suite(kAppGroupSuite)) {
                // Written back only while the stored item still is this station: the
                // application may have moved on during the request.
                suite->updateValueForKey(kPlayableMetaDataKey, [&](const Value& stored) {
                    // Compared inside the update, against the value about to be replaced: an
                    // answer for "7" leaves a stored "8" as it was.
                    if (!stored.isDictionary() || stored["id"].stringValue() != id) return stored;
                    Value changed = stored;
                    changed.mutableDictionary().insert_or_assign("title", Value(*title));
                    return changed;
                });
            }
            completion(title);
        });
    task->resume();
}

}  // namespace tunora::widget
