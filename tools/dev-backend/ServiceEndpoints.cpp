/*
 * Plays a set of outside services over HTTP from fixtures and from what tests queue. load() reads
 * the fixtures into memory and must finish before requests run, since the handlers read them
 * without a lock. install() registers handlers that capture this, so the object must outlive their
 * use. The enqueue methods and the /_control/ routes feed the same queues: deliver() fills channel
 * queues and wakes the long-polls, and nextAdJson() uses up queued ads. mutex_ guards this
 * changing state, and stop() ends the waits.
 */
#include "ServiceEndpoints.h"

#include <httplib.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "TextFiles.h"
#include "foundation/JSON.h"
#include "foundation/Value.h"

namespace devbackend {
namespace {

using foundation::Value;
constexpr const char* kServiceEndpointsJson = "application/json";
// About three seconds of the 64 kbit/s audio loop.
constexpr std::size_t kPrerollClipBytes = 24000;
// Long-polls answer empty after this long at most.
constexpr int kMaxPollMs = 25000;

using textfiles::readFile;
using textfiles::replaceAll;

// Accepts only a JSON object: an array, a number or broken text gives nullopt, so callers can look
// up keys without a further type check.
std::optional<Value> parseObject(std::string_view text) {
    auto parsed = foundation::json::parse(text);
    if (!parsed || !parsed->isDictionary()) return std::nullopt;
    return *parsed;
}

// A missing parameter and an empty one both give an empty string, so handlers need only test
// empty().
std::string param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

std::string lowered(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A unit that never fills: its path holds this, in every form.
constexpr const char* kNoFillUnit = "_NoFill";

// The banner sizes the ad server has creatives for, from the request's "sz" or, without
// one, the unit name's size suffix.
std::string bannerSize(const std::string& sz, const std::string& unitPath) {
    // A known size in the request wins over the unit name: sz=320x50 on a unit ending in _LB gives
    // 320x50.
    for (const char* known : {"728x90", "320x50", "300x250"})
        if (sz == known) return sz;
    // An unknown size such as 970x250 ends here without a look at the unit name, and serveAd turns
    // the empty result into no fill.
    if (!sz.empty()) return {};
    // Compares the name without its trailing markers. _TEST must come off first: X_MREC_BTF_TEST
    // becomes X_MREC_BTF, then X_MREC, which gives 300x250. In the other order _BTF would stay.
    auto endsWith = [&](std::string_view suffix) {
        std::string unit = unitPath;
        if (unit.size() > 5 && unit.substr(unit.size() - 5) == "_TEST")
            unit.resize(unit.size() - 5);
        if (unit.size() > 4 && unit.substr(unit.size() - 4) == "_BTF") unit.resize(unit.size() - 4);
        return unit.size() >= suffix.size() && unit.substr(unit.size() - suffix.size()) == suffix;
    };
    if (endsWith("_LB_SMALL")) return "320x50";
    if (endsWith("_LB")) return "728x90";
    if (endsWith("_MREC")) return "300x250";
    return {};
}

std::string errorJson(std::string_view message) {
    return foundation::json::write(Value::dictionary({{"error", Value(message)}}));
}

}  // namespace

// Stops at the first unusable fixture. Members filled until then keep their content, so after
// false the object is not ready for install().
bool ServiceEndpoints::load(const std::string& root, const std::string& baseUrl,
                            std::string* error) {
    base_ = baseUrl;
    const std::pair<const char*, std::string*> files[] = {
        {"ads/sponsored.json", &sponsoredAd_},
        {"ads/partner.json", &partnerAd_},
        {"ads/banner.json", &bannerAd_},
        {"ads/preroll.json", &prerollAd_},
        {"consent/message.json", &consentMessage_}};
    for (const auto& [rel, out] : files) {
        // The parse is only a check, the text itself is kept. It runs before {{BASE}} is filled
        // in, so a placeholder has to stand inside a JSON string.
        if (!readFile(root + "/" + rel, out) || !parseObject(*out)) {
            *error = "cannot read JSON fixture " + root + "/" + rel;
            return false;
        }
        replaceAll(*out, "{{BASE}}", base_);
    }
    // Every ad fixture by name, for tests that ask for one kind (sponsored-episode, ...).
    auto jsonFiles = [&](const std::string& folder, std::map<std::string, std::string>* out,
                         bool keepExtension) {
        DIR* dir = opendir((root + "/" + folder).c_str());
        // A missing folder is no error here. For musicstore the map then stays empty and the
        // hit.json check below fails.
        if (!dir) return true;
        bool fine = true;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The name must be longer than the extension, so a file called just .json is skipped,
            // as are the . and .. entries.
            if (name.size() <= 5 || name.substr(name.size() - 5) != ".json") continue;
            std::string text;
            if (!readFile(root + "/" + folder + "/" + name, &text) || !parseObject(text)) {
                *error = "cannot read JSON fixture " + root + "/" + folder + "/" + name;
                // Leaves the loop instead of returning, so that closedir still runs.
                fine = false;
                break;
            }
            replaceAll(text, "{{BASE}}", base_);
            (*out)[keepExtension ? name : name.substr(0, name.size() - 5)] = std::move(text);
        }
        closedir(dir);
        return fine;
    };
    // Ads are keyed without the extension, as tests name them, while music answers keep it, as
    // terms.tsv gives full file names.
    if (!jsonFiles("ads", &adFixtures_, false) || !jsonFiles("musicstore", &musicStore_, true))
        return false;
    // Every unlisted term is answered with hit.json, and the search handler's at() would throw
    // without it.
    if (!musicStore_.count("hit.json")) {
        *error = "cannot read " + root + "/musicstore/hit.json";
        return false;
    }
    std::string terms;
    // The result is ignored: without terms.tsv the text stays empty, no term is listed and every
    // search gets the hit.
    readFile(root + "/musicstore/terms.tsv", &terms);
    std::istringstream lines(terms);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        const std::string file = line.substr(tab + 1);
        // Checked now because the search handler looks the file up with at().
        if (!musicStore_.count(file)) {
            *error = "musicstore/terms.tsv names a missing fixture " + file;
            return false;
        }
        // The handler lower-cases the asked term as well, so matching ignores case. A term listed
        // twice keeps its last file.
        musicStoreTerms_[lowered(line.substr(0, tab))] = file;
    }
    if (!readFile(root + "/audio/loop.mp3", &prerollClip_) || prerollClip_.empty()) {
        *error = "cannot read " + root + "/audio/loop.mp3";
        return false;
    }
    // min keeps a shorter clip at its own length, which resize would otherwise pad with zero
    // bytes: 10000 bytes stay 10000, 500000 become 24000.
    prerollClip_.resize(std::min(prerollClip_.size(), kPrerollClipBytes));
    if (DIR* dir = opendir((root + "/ads").c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            std::string bytes;
            // An unreadable PNG is left out without failing the load, and a request for it gets
            // 404.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png" &&
                readFile(root + "/ads/" + name, &bytes)) {
                creatives_[name] = std::move(bytes);
            }
        }
        closedir(dir);
    }
    return true;
}

// Nothing sets stopping_ back, so polls that arrive afterwards answer at once too.
void ServiceEndpoints::stop() {
    {
        // Setting the flag under the mutex keeps a poll from testing it just before the change and
        // falling asleep just after the notify.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void ServiceEndpoints::deliver(const std::string& entry, const std::string& channel) {
    {
        std::lock_guard lock(mutex_);
        if (!channel.empty()) {
            // operator[] creates a channel for an id that has not registered, so the entry waits
            // there and a poll with that id is accepted.
            channels_[channel].pending.push_back(entry);
        } else if (channels_.empty()) {
            // No channel exists yet, so the entry is held until the first registration takes the
            // whole backlog.
            backlog_.push_back(entry);
        } else {
            for (auto& [id, c] : channels_) c.pending.push_back(entry);
        }
    }
    // Polls of all channels share one condition variable, so notify_one could wake the wrong one
    // and leave the right one asleep.
    wake_.notify_all();
}

// Wraps the payload with a kind, by which the receiver tells pushes from in-app messages, since
// both travel in the same queue.
bool ServiceEndpoints::enqueuePush(const std::string& payloadJson, const std::string& channel) {
    auto payload = parseObject(payloadJson);
    if (!payload) return false;
    deliver(foundation::json::write(Value::dictionary({{"kind", "push"}, {"payload", *payload}})),
            channel);
    return true;
}

// Takes the same path as enqueuePush(). The fields inside the message are not checked, only that
// it is an object.
bool ServiceEndpoints::enqueueInAppMessage(const std::string& messageJson,
                                           const std::string& channel) {
    auto message = parseObject(messageJson);
    if (!message) return false;
    deliver(foundation::json::write(Value::dictionary({{"kind", "in_app"}, {"message", *message}})),
            channel);
    return true;
}

bool ServiceEndpoints::enqueueAd(const std::string& unitPart, const std::string& adJson) {
    // An empty part would be found in every path and so match any unit. The JSON is checked here
    // because serveAd parses it again without testing the result.
    if (unitPart.empty() || !parseObject(adJson)) return false;
    std::lock_guard lock(mutex_);
    queuedAds_.emplace_back(unitPart, adJson);
    return true;
}

// enqueueAd() locks mutex_ itself and the mutex is not recursive, so it must not be held at that
// call.
bool ServiceEndpoints::enqueueAdFixture(const std::string& unitPart, const std::string& fixture) {
    auto it = adFixtures_.find(fixture);
    return it != adFixtures_.end() && enqueueAd(unitPart, it->second);
}

// Replaces a link not yet handed out; an empty url withdraws it.
void ServiceEndpoints::setDeferredDeepLink(const std::string& url) {
    std::lock_guard lock(mutex_);
    deferredDeepLink_ = url;
}

std::vector<std::string> ServiceEndpoints::channels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, c] : channels_) out.push_back(id);
    return out;
}

// Returns a copy made under the lock, as a handler may append while the caller reads.
std::vector<std::string> ServiceEndpoints::impressions() const {
    std::lock_guard lock(mutex_);
    return impressions_;
}

std::vector<std::string> ServiceEndpoints::clicks() const {
    std::lock_guard lock(mutex_);
    return clicks_;
}

// The caller must hold mutex_, as the poll handler does. The queue is emptied here, so an entry
// goes out in one answer only.
std::string ServiceEndpoints::takePending(const std::string& channel) {
    auto& pending = channels_[channel].pending;
    std::vector<std::string> entries(pending.begin(), pending.end());
    pending.clear();
    // Entries are JSON already and are joined as text: A and B give {"messages":[A,B]}, an empty
    // queue gives {"messages":[]}.
    std::string out = "{\"messages\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    return out + "]}";
}

// The queued ad for the unit when there is one, else the fixture of the unit's kind; an
// empty text means no fill.
std::string ServiceEndpoints::nextAdJson(const std::string& unitPath, const std::string& kind) {
    // Tested before the queue, so a request for such a unit does not use up a queued ad.
    if (unitPath.find(kNoFillUnit) != std::string::npos) return {};
    {
        std::lock_guard lock(mutex_);
        for (auto it = queuedAds_.begin(); it != queuedAds_.end(); ++it) {
            // The oldest entry whose part occurs in the path wins, whatever kind is asked for.
            // With X and Y queued for one part, two requests get X, then Y.
            if (unitPath.find(it->first) == std::string::npos) continue;
            // Copied before erase, which destroys the entry.
            std::string json = it->second;
            queuedAds_.erase(it);
            auto parsed = parseObject(json);
            return parsed && (*parsed)["noFill"].boolValue() ? std::string() : json;
        }
    }
    if (kind == "preroll") return prerollAd_;
    if (kind == "banner") return unitPath.find("_Display_") != std::string::npos ? bannerAd_ : "";
    // Must come before the _Sponsored_ test, which such a path also passes and which would return
    // sponsoredAd_.
    if (unitPath.find("_Sponsored_Discover_Podcast") != std::string::npos)
        return adFixtures_["sponsored-podcast"];
    if (unitPath.find("_Sponsored_") != std::string::npos) return sponsoredAd_;
    if (unitPath.find("_Promo_") != std::string::npos ||
        unitPath.find("Partnerintegration") != std::string::npos) {
        return partnerAd_;
    }
    return {};
}

// The handlers copy send and the helper lambdas, because they run after install() has returned and
// its locals are gone.
void ServiceEndpoints::install(httplib::Server& s, Sender send) {
    using Req = httplib::Request;
    using Res = httplib::Response;
    auto jsonBody = [](const Req& req) { return parseObject(req.body); };
    auto badRequest = [send](Res& res, std::string_view message) {
        send(res, 400, kServiceEndpointsJson, errorJson(message), true);
    };
    auto ok = [send](Res& res, const Value& body) {
        send(res, 200, kServiceEndpointsJson, foundation::json::write(body), true);
    };

    // Messaging: channel registration, long-poll delivery, events and responses.
    s.Post("/messaging/channel", [=, this](const Req& req, Res& res) {
        auto body = jsonBody(req);
        if (!body || !(*body)["app_key"].isString() || (*body)["app_key"].string().empty()) {
            return badRequest(res, "Expected a JSON object with app_key");
        }
        std::string id;
        {
            // Creating the channel and taking the backlog share one lock, so a broadcast at the
            // same moment lands in one or the other and is not lost.
            std::lock_guard lock(mutex_);
            char buf[48];
            // Twelve hex digits complete the id: nextId_ 1 gives
            // c0ffee00-0000-4000-8000-000000000001, 36 characters plus the terminator.
            std::snprintf(buf, sizeof buf, "c0ffee00-0000-4000-8000-%012llx",
                          static_cast<unsigned long long>(nextId_++));
            id = buf;
            auto& channel = channels_[id];
            channel.pending.insert(channel.pending.end(), backlog_.begin(), backlog_.end());
            backlog_.clear();
        }
        ok(res, Value::dictionary({{"channel_id", id}}));
    });
    s.Get("/messaging/poll", [=, this](const Req& req, Res& res) {
        const std::string channel = param(req, "channel");
        // atoi gives 0 for a missing or non-numeric wait, which answers at once; 60000 is cut to
        // 25000.
        const int waitMs = std::clamp(std::atoi(param(req, "wait").c_str()), 0, kMaxPollMs);
        std::unique_lock lock(mutex_);
        // find does not create the channel as operator[] would, so an unknown id stays unknown.
        auto it = channels_.find(channel);
        if (it == channels_.end()) {
            lock.unlock();
            return send(res, 404, kServiceEndpointsJson, errorJson("Unknown channel"), true);
        }
        // The wait releases the mutex, so deliver() can add entries meanwhile. A time-out is no
        // error: it answers 200 with an empty list.
        wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                       [&] { return stopping_ || !channels_[channel].pending.empty(); });
        std::string body = takePending(channel);
        // Unlocked before sending, so that the answer does not hold up other handlers.
        lock.unlock();
        send(res, 200, kServiceEndpointsJson, std::move(body), true);
    });
    for (const char* path : {"/messaging/events", "/messaging/responses", "/collect/analytics",
                             "/collect/audience", "/attribution/third_party_sharing",
                             "/attribution/push_token", "/attribution/att_status"}) {
        // One handler serves all these paths. It checks the body and keeps nothing of it.
        s.Post(path, [=](const Req& req, Res& res) {
            auto body = jsonBody(req);
            if (!body) return badRequest(res, "Expected a JSON object");
            ok(res, Value::dictionary({{"accepted", true}}));
        });
    }

    // Attribution: sessions answer the device's adid and, once, a deferred deep link.
    s.Post("/attribution/session", [=, this](const Req& req, Res& res) {
        auto body = jsonBody(req);
        if (!body || (*body)["app_token"].string().empty())
            return badRequest(res, "Expected a JSON object with app_token");
        // A device that sends its adid gets it back unchanged; those without one share the fixed
        // value.
        const std::string adid = (*body)["adid"].isString() && !(*body)["adid"].string().empty()
                                     ? (*body)["adid"].string().str()
                                     : "a1b2c3d4e5f60718293a4b5c6d7e8f90";
        Value answer = Value::dictionary({{"adid", adid},
                                          {"message", "Session tracked"},
                                          {"attribution", Value::dictionary({
                                                              {"tracker_token", "dev0001"},
                                                              {"tracker_name", "Organic"},
                                                              {"network", "Organic"},
                                                          })}});
        {
            std::lock_guard lock(mutex_);
            // Read and cleared under one lock, so two simultaneous sessions cannot both get the
            // link.
            if (!deferredDeepLink_.empty()) {
                answer.set("deeplink", deferredDeepLink_);
                deferredDeepLink_.clear();
            }
        }
        ok(res, answer);
    });
    s.Post("/attribution/event", [=](const Req& req, Res& res) {
        auto body = jsonBody(req);
        if (!body || (*body)["event_token"].string().empty())
            return badRequest(res, "Expected a JSON object with event_token");
        // Refused although the body is well formed, so a client can be shown a rejection.
        if ((*body)["event_token"].string() == "unknown")
            return badRequest(res, "Event token unknown");
        ok(res, Value::dictionary({{"message", "Event tracked"},
                                   {"event_token", (*body)["event_token"]},
                                   {"adid", (*body)["adid"]}}));
    });

    // The ad server.
    auto serveAd = [=, this](const Req& req, Res& res, const std::string& kind) {
        const std::string iu = param(req, "iu");
        if (iu.empty() || iu.front() != '/')
            return badRequest(res, "Expected iu=/<network>/<unit>");
        std::string json = nextAdJson(iu, kind);
        std::string size;
        // Comparing the text also catches the banner fixture when a test queued it by name. Other
        // queued ads skip this and keep their own dimensions.
        if (kind == "banner" && json == bannerAd_) {
            // The creative of the asked size; a size without one is no fill.
            size = bannerSize(param(req, "sz"), iu);
            if (size.empty()) json.clear();
            replaceAll(json, "{{SIZE}}", size);
        }
        if (json.empty()) return send(res, 204, kServiceEndpointsJson, "", false);
        // The dereference relies on earlier checks: load() parsed the fixtures and enqueueAd() the
        // queued ads.
        Value ad = *parseObject(json);
        if (!size.empty()) {
            // For 728x90 atoi stops at the x and gives 728; the x is at index 3, so the second
            // call starts at 4 and gives 90.
            ad.set("width", std::atoi(size.c_str()));
            ad.set("height", std::atoi(size.c_str() + size.find('x') + 1));
        }
        std::string id;
        {
            std::lock_guard lock(mutex_);
            // The kind's first letter is the prefix: n, b or p. Channels use the same counter, so
            // after one registration the first native ad is n2.
            id = kind.substr(0, 1) + std::to_string(nextId_++);
        }
        ad.set("adId", id);
        ad.set("impressionURL", base_ + "/ads/impression?ad=" + id);
        ad.set("clickURL", base_ + "/ads/click?ad=" + id);
        if (kind == "native") {
            const std::string formats = param(req, "format_ids");
            // Answers the first id of the list: 12,34 gives 12. Without a comma find returns npos
            // and substr takes the whole text.
            ad.set("formatId", formats.substr(0, formats.find(',')));
        }
        ok(res, ad);
    };
    s.Get("/ads/native", [=](const Req& req, Res& res) { serveAd(req, res, "native"); });
    s.Get("/ads/banner", [=](const Req& req, Res& res) { serveAd(req, res, "banner"); });
    s.Get("/ads/preroll", [=](const Req& req, Res& res) { serveAd(req, res, "preroll"); });
    s.Get("/ads/impression", [=, this](const Req& req, Res& res) {
        {
            std::lock_guard lock(mutex_);
            // Recorded as sent, with repeated and unknown ids, so the list is a log of pings.
            impressions_.push_back(param(req, "ad"));
        }
        send(res, 204, "text/plain", "", false);
    });
    s.Get("/ads/click", [=, this](const Req& req, Res& res) {
        {
            std::lock_guard lock(mutex_);
            clicks_.push_back(param(req, "ad"));
        }
        send(res, 204, "text/plain", "", false);
    });
    s.Get("/ads/clips/preroll.mp3",
          [=, this](const Req&, Res& res) { send(res, 200, "audio/mpeg", prerollClip_, false); });
    s.Get(R"(/ads/creatives/([A-Za-z0-9_.-]+\.png))", [=, this](const Req& req, Res& res) {
        // The lookup goes to the map filled by load(), not to the disk, so a PNG added later is
        // not found.
        auto it = creatives_.find(req.matches[1].str());
        if (it == creatives_.end())
            return send(res, 404, kServiceEndpointsJson, errorJson("No such creative"), true);
        send(res, 200, "image/png", it->second, false);
    });
    s.Get("/user_data_deletion", [=](const Req& req, Res& res) {
        if (param(req, "ppid").empty() || param(req, "iu").empty())
            return badRequest(res, "Expected ppid and iu");
        ok(res, Value::dictionary({{"status", "deleted"}}));
    });

    // The music store's public search, as the songs list asks it: "term" and "country"
    // (two letters), "entity" optional. Terms listed in musicstore/terms.tsv get their
    // fixture, every other term the hit.
    s.Get("/musicstore/search", [=, this](const Req& req, Res& res) {
        const std::string term = param(req, "term");
        const std::string country = lowered(param(req, "country"));
        // The size test comes first so that both indexes exist, and the casts keep negative char
        // values away from isalpha.
        const bool countryOk = country.size() == 2 && std::isalpha((unsigned char)country[0]) &&
                               std::isalpha((unsigned char)country[1]);
        if (term.empty() || !countryOk)
            return send(res, 400, kServiceEndpointsJson,
                        foundation::json::write(Value::dictionary(
                            {{"errorMessage", "Invalid value(s) for key(s): [term, country]"}})),
                        true);
        auto listed = musicStoreTerms_.find(lowered(term));
        // A copy, because the stored text must keep its {{COUNTRY}} placeholder for the next
        // request.
        std::string body =
            musicStore_.at(listed == musicStoreTerms_.end() ? "hit.json" : listed->second);
        replaceAll(body, "{{COUNTRY}}", country);
        send(res, 200, "text/javascript; charset=utf-8", std::move(body), true);
    });

    // The consent platform's message for a property.
    s.Get("/consent/message", [=, this](const Req& req, Res& res) {
        if (param(req, "accountId").empty() || param(req, "propertyName").empty())
            return badRequest(res, "Expected accountId and propertyName");
        send(res, 200, kServiceEndpointsJson, consentMessage_, true);
    });

    // Control: what tests enqueue.
    auto control = [](Res& res, bool accepted) {
        // Writes to the response directly, so control answers do not pass through the Sender.
        res.status = accepted ? 204 : 400;
        if (!accepted) res.set_content(errorJson("Expected a JSON object"), kServiceEndpointsJson);
    };
    s.Post("/_control/push", [=, this](const Req& req, Res& res) {
        control(res, enqueuePush(req.body, param(req, "channel")));
    });
    s.Post("/_control/in-app", [=, this](const Req& req, Res& res) {
        control(res, enqueueInAppMessage(req.body, param(req, "channel")));
    });
    s.Post("/_control/ads", [=, this](const Req& req, Res& res) {
        // With a fixture name the body is ignored. Here iu is any part of a unit path and needs no
        // leading slash.
        const std::string fixture = param(req, "fixture");
        control(res, fixture.empty() ? enqueueAd(param(req, "iu"), req.body)
                                     : enqueueAdFixture(param(req, "iu"), fixture));
    });
    s.Post("/_control/attribution", [=, this](const Req& req, Res& res) {
        setDeferredDeepLink(param(req, "deeplink"));
        res.status = 204;
    });
}

}  // namespace devbackend
