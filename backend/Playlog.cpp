/*
 * Sends now-playing titles to the backend over a session of its own. The session is set up once in
 * the constructor, and each push builds a URL, turns the request into a PUT and starts it without
 * waiting.
 */
#include "backend/Playlog.h"

#include "backend/BackendLog.h"
#include "backend/QueryValue.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "foundation/CharacterSet.h"
#include "foundation/Log.h"
#include "foundation/PercentEncoding.h"
#include "net/URLSession.h"
#include "net/URLSessionConfiguration.h"
#include "net/URLSessionDataTask.h"

namespace tunora {
namespace {

using namespace backend_log;

using query_value::encode;

}  // namespace

Playlog& Playlog::sharedInstance() {
    static Playlog* instance = new Playlog();
    return *instance;
}

// The user agent is read once here; a later change to it does not reach this session.
Playlog::Playlog() {
    auto config = net::URLSessionConfiguration::defaultSessionConfiguration();
    net::HTTPHeaderFields headers;
    headers["User-Agent"] = RadioRestAPI::sharedInstance().userAgent();
    config.setHTTPAdditionalHeaders(std::move(headers));
    config.setRequestCachePolicy(net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    urlSession_ = net::URLSession::sessionWithConfiguration(config);
}

void Playlog::pushNowPlayingSong(std::string_view song, std::string_view subDomain) {
    if (!pushSongInfo_) {
        generalLog().debug("Pushing song infos is disabled on server request");
        return;
    }
    // Mode 0 selects production, any other mode beta. The base must end in a slash, as the path is
    // appended directly.
    const std::string base =
        TNRAPI::APIMode() == 0 ? TNRAPI::productionBaseURL() : TNRAPI::betaBaseURL();
    // Both values are encoded because a raw "&" in a title like "Q&A" would end the song
    // parameter.
    const std::string url =
        base + "stations/now-playing?stationId=" + encode(subDomain) + "&song=" + encode(song);
    net::URLRequest request(url);
    RadioRestAPI::sharedInstance().changeRequestToPutRequestWithJsonBody(request, std::nullopt);
    generalLog().debug("Pushing song infos with PUT " + url);
    auto task = urlSession_->dataTaskWithRequest(
        request, [](const foundation::Data&, std::shared_ptr<net::URLResponse>,
                    std::optional<foundation::Error> error) {
            if (error) generalLog().debug("Network problem: " + error->description());
        });
    // A task is created suspended and sends nothing until it is resumed.
    task->resume();
}

}  // namespace tunora
