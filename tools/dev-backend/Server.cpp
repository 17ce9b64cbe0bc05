/*
 * Runs a local HTTP or HTTPS server that answers from fixtures loaded at start. Outside
 * /_control/, a request first passes preRoute(), which logs it, takes a matching fault and checks
 * credentials; then a route handler builds the answer, and send() or liveStream() writes it
 * through a Gate that applies stalls and drops. Fault, request and stall generation travel from
 * preRoute() to the handler in thread-local variables, so both must run on one thread. start()
 * binds the port before loading, because the fixtures contain the base URL; stop() raises a flag
 * that ends waiting and streaming before it joins the accept thread.
 */
#include "dev-backend/Server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "CastReceiver.h"
#include "Catalogue.h"
#include "JsonText.h"
#include "ServiceEndpoints.h"
#include "TextFiles.h"
#include "foundation/JSON.h"

#ifndef DEVBACKEND_FIXTURES_DIR
// Used when the build defines no path and Config gives no fixtureRoot. Being relative, it is
// resolved against the working directory.
#define DEVBACKEND_FIXTURES_DIR "fixtures"
#endif

namespace devbackend {
namespace {

using textfiles::readFile;
using textfiles::replaceAll;

using Clock = std::chrono::steady_clock;

constexpr int kStreamByteRate = 64000 / 8;  // the audio fixtures are 64 kbit/s
// Piece size in which send() hands a body to its Gate. The Gate looks for a shutdown or
// dropConnections() before a piece goes out, so smaller pieces react sooner at the price of more
// writes.
constexpr std::size_t kChunk = 16 * 1024;
// sendJson() compares a reply's content type with exactly this text to decide whether the JSON
// faults may alter the body; the same type with a charset suffix would not count as JSON.
constexpr const char* kServerJson = "application/json";

// The 32-bit FNV-1a hash, relying on unsigned overflow wrapping around. Its result is the same in
// every run, which std::hash does not promise, so image() keeps giving a key the same picture.
std::uint32_t serverHashOf(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string httpDate(std::time_t t) {
    std::tm tm{};
    // gmtime_r fills the caller's buffer, where gmtime would share one between the worker threads.
    // The day and month names come from the process's C locale, which must stay English for a
    // valid HTTP date.
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// The football service's date form: yyyy-MM-dd'T'HH:mm:ss.SSSZ.
std::string footballDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // Seconds and milliseconds are written as zeros, which cuts the time down to its minute:
    // 18:30:45 becomes 18:30:00.000+0000.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:00.000+0000", &tm);
    return buf;
}

// Replaces {{DATE:+N}} / {{DATE:-N}} by the time `now` plus N minutes.
void substituteDates(std::string& text, std::time_t now) {
    constexpr std::string_view open = "{{DATE:";
    std::size_t pos = 0;
    // For "{{DATE:+90}}", atol reads the sign and digits and stops at the braces, giving 90
    // minutes, so the whole placeholder becomes the time 5400 seconds after `now`. A placeholder
    // that is never closed ends the search and stays in the text.
    while ((pos = text.find(open, pos)) != std::string::npos) {
        auto end = text.find("}}", pos);
        if (end == std::string::npos) break;
        const long minutes = std::atol(text.c_str() + pos + open.size());
        const std::string value = footballDate(now + minutes * 60);
        text.replace(pos, end + 2 - pos, value);
        // Goes on behind the inserted date, so that replaced text is not searched again.
        pos += value.size();
    }
}

std::string urlDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            // std::stoi throws on text such as "zz", and queryPairs() catches that. A percent sign
            // with fewer than two characters after it does not get here and is copied as it
            // stands.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> queryPairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    // After a trailing '&', start equals the size. substr() still allows that position and yields
    // an empty part, which is skipped.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        auto part = query.substr(start, end == std::string_view::npos ? end : end - start);
        if (!part.empty()) {
            auto eq = part.find('=');
            try {
                out.emplace_back(
                    urlDecode(part.substr(0, eq)),
                    eq == std::string_view::npos ? "" : urlDecode(part.substr(eq + 1)));
            } catch (...) {
                // A part that cannot be decoded is kept raw as a name without a value. In a fault
                // description this makes faultFromPairs() refuse the whole text, since no known
                // key contains a percent sign.
                out.emplace_back(std::string(part), "");
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// Collects everything in local variables and writes the outputs at the end, so a refused
// description leaves the caller's values untouched. Either output may be null. One unknown key
// refuses the whole description, which catches misspelt names; a repeated key keeps its last
// value.
bool faultFromPairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                    std::string* path, Fault* fault) {
    Fault f;
    std::string p;
    // atoll gives 0 for text that is not a number, so a wrong value is not reported.
    auto number = [](const std::string& v) { return std::atoll(v.c_str()); };
    // An empty value counts as true, so "path=/remote-config&emptyBody" is enough to switch the
    // fault on.
    auto flag = [](const std::string& v) { return v.empty() || v == "1" || v == "true"; };
    for (const auto& [key, value] : pairs) {
        if (key == "path")
            p = value;
        else if (key == "status")
            f.status = static_cast<int>(number(value));
        else if (key == "body")
            f.body = value;
        else if (key == "delayMs")
            f.delayMs = static_cast<int>(number(value));
        else if (key == "stallAfterBytes")
            f.stallAfterBytes = number(value);
        else if (key == "stallMs")
            f.stallMs = static_cast<int>(number(value));
        else if (key == "dropAfterBytes")
            f.dropAfterBytes = number(value);
        else if (key == "truncateJson")
            f.truncateJson = flag(value);
        else if (key == "malformedJson")
            f.malformedJson = flag(value);
        else if (key == "emptyBody")
            f.emptyBody = flag(value);
        else if (key == "icyTitleFlood")
            f.icyTitleFlood = static_cast<int>(number(value));
        else if (key == "times")
            f.times = static_cast<int>(number(value));
        else
            return false;
    }
    if (p.empty()) return false;
    if (path) *path = p;
    if (fault) *fault = f;
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr() shortens the count to what is there, so a text shorter than the prefix compares
    // unequal and needs no length check.
    return text.substr(0, prefix.size()) == prefix;
}

bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string masked(std::string_view secret) {
    // Up to four characters would be the whole secret, so nothing of it is shown then. A longer
    // one keeps its first four: "abcdefgh" becomes "abcd…".
    if (secret.size() <= 4) return "…";
    return std::string(secret.substr(0, 4)) + "…";
}

// Fault of the request being served; the request's whole life runs on one worker thread.
thread_local Fault tCurrentFault;
// preRoute() clears this for each request because a worker thread serves many; otherwise one
// request's fault would spill into the next. tCurrentFault counts only while this is true.
thread_local bool tHasFault = false;
// Lets send() find the log entry without taking the request as a parameter. It stays null for
// control requests, which are not logged.
thread_local const httplib::Request* tRequest = nullptr;
// The stall generation when the request arrived: endStalls() also ends the stalls of requests
// that had arrived but not yet reached their stall.
thread_local std::uint64_t tStallEpoch = 0;

}  // namespace

// Compares names without regard to case, as HTTP requires, and returns the first match. An absent
// header and an empty one both give an empty string. The casts matter because tolower is undefined
// for negative char values.
std::string LoggedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return v;
        }
    }
    return {};
}

// Decodes the query afresh from the logged target on each call and returns the first value of that
// name. Unlike header names, parameter names must match in case.
std::string LoggedRequest::param(std::string_view name) const {
    auto q = target.find('?');
    if (q == std::string::npos) return {};
    for (const auto& [k, v] : queryPairs(std::string_view(target).substr(q + 1))) {
        if (k == name) return v;
    }
    return {};
}

bool parseFaultSpec(std::string_view spec, std::string* path, Fault* fault) {
    return faultFromPairs(queryPairs(spec), path, fault);
}

std::string Server::defaultFootballToken() {
    std::string token;
    // Sixteen copies of a 16-character piece make 256 characters.
    for (int i = 0; i < 16; ++i) token += "0f1e2d3c4b5a6978";
    return token;
}

// Holds all state behind Server. Route handlers, the logger and the accept thread keep plain
// pointers or references to it, so it must stay in place until stop() has joined that thread; the
// Server destructor calls stop() for this reason.
class Server::Impl {
public:
    explicit Impl(Config c) : config(std::move(c)) {
        // Empty settings are filled in here once, so later code can use both fields without
        // checking for a missing value.
        if (config.fixtureRoot.empty()) config.fixtureRoot = DEVBACKEND_FIXTURES_DIR;
        if (config.footballToken.empty()) config.footballToken = Server::defaultFootballToken();
    }

    Config config;
    Catalogue catalogue;
    ServiceEndpoints services;
    // Built from `config`, which therefore must stay declared above it: members are initialized in
    // the order of their declaration.
    CastReceiver castReceiver{config.castReceivers};
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::atomic<bool> running{false};
    // Set under stopMutex, although atomic, so that a thread about to wait on stopCv cannot miss
    // the change. Gate and the live streams also read it without the lock.
    std::atomic<bool> stopping{false};
    // Bumped (under stopMutex) to end every stall now under way / hang up every body being
    // sent now.
    std::uint64_t stallEpoch = 0;
    // Atomic because Gate::write() compares it without taking stopMutex; stallEpoch above is a
    // plain integer and may be read only under that lock.
    std::atomic<std::uint64_t> dropEpoch{0};
    int boundPort = 0;
    std::string base;
    std::string error;
    // Origin of the title slots and of the live HLS window. start() sets it again, so both begin
    // at zero with the server. The steady clock keeps them from jumping when the system time is
    // changed.
    Clock::time_point startTime = Clock::now();
    std::time_t startWall = std::time(nullptr);

    std::string mp3Loop, aacLoop, episodeBody, remoteConfig, footballMatches, footballScores;
    std::vector<std::string> hlsSegments;
    double hlsSegmentSeconds = 2.0;
    std::map<std::string, std::string> images;
    // Part of each episode's ETag and Last-Modified; raising it makes all episodes look changed
    // while their bytes stay the same.
    std::atomic<int> episodeVersion{0};

    mutable std::mutex stopMutex;
    std::condition_variable stopCv;

    mutable std::mutex faultMutex;
    // Pattern and fault, oldest first, with at most one entry per pattern: whoever adds one first
    // removes its predecessor and then appends. takeFault() searches from the back.
    std::vector<std::pair<std::string, Fault>> faults;

    mutable std::mutex logMutex;
    mutable std::condition_variable logCv;
    std::vector<LoggedRequest> log;
    // Position in `log` of each request still being served, keyed by the address of the library's
    // request object. The positions hold only as long as `log` merely grows, so clearing one must
    // clear the other under the same lock.
    std::map<const httplib::Request*, std::size_t> pending;
    std::uint64_t nextSequence = 1;

    bool load();
    void installRoutes();

    // Waits, or returns early (false) when the server stops.
    bool sleepFor(std::chrono::milliseconds duration) {
        // The predicate makes the wait continue after a wake-up meant for others, such as the one
        // from endStalls(); only `stopping` cuts it short.
        std::unique_lock lock(stopMutex);
        return !stopCv.wait_for(lock, duration, [&] { return stopping.load(); });
    }

    // A stall of a request that arrived in stall generation `epoch`: waits `duration` or
    // until endStalls(); false when the server stops.
    bool stallFor(std::chrono::milliseconds duration, std::uint64_t epoch) {
        // The epoch comes from the caller, not from the moment of waiting. If endStalls() ran in
        // between, the numbers already differ and the wait returns at once. Both a full wait and
        // an ended stall give true, so the body then goes on.
        std::unique_lock lock(stopMutex);
        stopCv.wait_for(lock, duration, [&] { return stopping.load() || stallEpoch != epoch; });
        return !stopping.load();
    }

    std::int64_t titleSlot() const {
        // The count is used as milliseconds and raised to at least 1 to avoid dividing by zero.
        // With 10000, a server that has run for 25 seconds is in slot 2.
        const auto period = std::max<long long>(1, config.titlePeriod.count());
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startTime).count();
        return elapsed / period;
    }

    bool takeFault(const std::string& path, Fault* out) {
        std::lock_guard lock(faultMutex);
        for (auto it = faults.rbegin(); it != faults.rend(); ++it) {
            const std::string& pattern = it->first;
            const bool match =
                !pattern.empty() && pattern.back() == '*'
                    ? startsWith(path, std::string_view(pattern).substr(0, pattern.size() - 1))
                    : path == pattern;
            if (!match) continue;
            *out = it->second;
            // A count above zero is used up by one per match, and the entry goes when it reaches
            // zero; a count of zero from the start means no limit. The copy in `out` is taken
            // before, so it shows the count including this use.
            if (it->second.times > 0 && --it->second.times == 0) {
                // erase() needs a forward iterator, and the base of a reverse iterator points one
                // element further on; std::next() makes up for that, so the matched entry itself
                // is removed.
                faults.erase(std::next(it).base());
            }
            return true;
        }
        return false;
    }

    void record(const httplib::Request& req) {
        LoggedRequest entry;
        entry.method = req.method;
        entry.path = req.path;
        entry.target = req.target;
        for (const auto& [k, v] : req.headers) {
            // The HTTP library adds the socket addresses as pseudo headers.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" ||
                k == "LOCAL_PORT") {
                continue;
            }
            entry.headers.emplace_back(k, v);
        }
        entry.body = req.body;
        {
            // Numbering, position and append belong under one lock, so that sequence numbers
            // follow log order and the stored position is that of this entry. nextSequence is not
            // reset when the log is cleared.
            std::lock_guard lock(logMutex);
            entry.sequence = nextSequence++;
            pending[&req] = log.size();
            log.push_back(std::move(entry));
        }
        logCv.notify_all();
    }

    // Fills in the answer's status and the request body (read after routing began) as
    // soon as the answer is decided, so a test sees them once its client has the answer.
    void note(const httplib::Request& req, int status) {
        std::lock_guard lock(logMutex);
        auto it = pending.find(&req);
        // The entry is gone if the log was cleared while the request was being served; its late
        // status is then dropped instead of landing in another request's entry.
        if (it == pending.end() || it->second >= log.size()) return;
        log[it->second].status = status;
        log[it->second].body = req.body;
    }

    void finish(const httplib::Request& req, const httplib::Response& res) {
        // note() takes logMutex itself and must have released it before the lock below, because
        // the mutex is not recursive. Removing the pending entry matters since a later request
        // object may have the same address.
        note(req, res.status);
        std::lock_guard lock(logMutex);
        pending.erase(&req);
    }

    // Writes through the request's fault: pauses once after stallAfterBytes and ends the
    // connection after dropAfterBytes. False means: stop and close the connection.
    struct Gate {
        Impl* impl;
        // The generation in force when the body was set up. dropConnections() raises the shared
        // number, so bodies with an older one stop, while later requests copy the new number and
        // are unaffected.
        std::uint64_t dropEpoch = 0;
        long long sent = 0;
        // Both limits count body bytes passed through this gate, including ICY metadata in live
        // streams; a negative limit switches the effect off, and zero acts before the first byte.
        long long dropAfter = -1;
        long long stallAfter = -1;
        int stallMs = 0;
        std::uint64_t stallEpoch = 0;
        bool stalled = false;

        bool write(httplib::DataSink& sink, const char* data, std::size_t size) {
            std::size_t offset = 0;
            while (offset < size) {
                // Checked before each piece, so a shutdown or dropConnections() takes effect here
                // between writes.
                if (impl->stopping || impl->dropEpoch != dropEpoch) return false;
                std::size_t n = size - offset;
                if (dropAfter >= 0) {
                    if (sent >= dropAfter) return false;
                    // Cuts the piece so that the connection ends at the exact byte: with a limit
                    // of 100 and a piece of 16384, 100 bytes go out and the next round returns
                    // false.
                    n = std::min<std::size_t>(n, static_cast<std::size_t>(dropAfter - sent));
                }
                if (stallAfter >= 0 && !stalled) {
                    if (sent >= stallAfter) {
                        // Marked before waiting, so the pause happens once. After it the loop
                        // starts over, which checks again whether the body should be hung up.
                        stalled = true;
                        if (!impl->stallFor(std::chrono::milliseconds(stallMs), stallEpoch))
                            return false;
                        continue;
                    }
                    // Ends this piece exactly at the stall position, so the client has received
                    // everything before it when the pause begins.
                    n = std::min<std::size_t>(n, static_cast<std::size_t>(stallAfter - sent));
                }
                if (!sink.write(data + offset, n)) return false;
                offset += n;
                sent += static_cast<long long>(n);
            }
            // Also reports the end when the limit falls on the last byte of this piece; otherwise
            // a body as long as the limit would finish normally.
            return !(dropAfter >= 0 && sent >= dropAfter);
        }
    };

    // Copies the thread's fault into the gate. The body is written after the handler has returned,
    // and with the copy that writing no longer depends on the thread-local values.
    Gate gate() {
        Gate g{this};
        g.dropEpoch = dropEpoch.load();
        g.stallEpoch = tStallEpoch;
        if (tHasFault) {
            g.dropAfter = tCurrentFault.dropAfterBytes;
            g.stallAfter = tCurrentFault.stallAfterBytes;
            g.stallMs = tCurrentFault.stallMs;
        }
        return g;
    }

    // Sends a complete body with an exact Content-Length, through the request's fault.
    void send(httplib::Response& res, int status, const std::string& contentType, std::string body,
              bool isJson = false) {
        // The JSON faults build on each other in this order: a malformed body can also be cut to
        // half its size, and an empty one overrides both and forces status 200. Audio, images and
        // pages are left alone.
        if (tHasFault && isJson) {
            if (tCurrentFault.malformedJson) body = "{\"playables\": [ {\"id\": \"broken\", ]";
            if (tCurrentFault.truncateJson) body.resize(body.size() / 2);
            if (tCurrentFault.emptyBody) {
                status = 200;
                body.clear();
            }
        }
        res.status = status;
        // The status is logged before any byte goes out, so a client holding the answer finds it
        // in the log. Control requests have no tRequest and skip this.
        if (tRequest) note(*tRequest, status);
        // Taken after the JSON faults, so a truncated body still has a matching length and fails
        // in the parser. A dropped one ends before the announced length and shows up as a broken
        // transfer.
        res.set_header("Content-Length", std::to_string(body.size()));
        // The library calls the provider after this function has returned, so it must own the body
        // and the gate. Shared pointers also keep the callback copyable, as std::function
        // requires, and let it change the gate's counters.
        auto shared = std::make_shared<std::string>(std::move(body));
        auto g = std::make_shared<Gate>(gate());
        res.set_content_provider(contentType, [shared, g](std::size_t, httplib::DataSink& sink) {
            for (std::size_t off = 0; off < shared->size(); off += kChunk) {
                const std::size_t n = std::min(kChunk, shared->size() - off);
                if (!g->write(sink, shared->data() + off, n)) return false;
            }
            // Reached after the whole body, and at once for an empty one; it tells the library
            // that no more data follows. Returning false above closes the connection instead.
            sink.done();
            return true;
        });
    }

    void sendJson(httplib::Response& res, const Reply& reply) {
        send(res, reply.status, reply.contentType, reply.body, reply.contentType == kServerJson);
    }

    void sendError(httplib::Response& res, int status, const std::string& message) {
        send(res, status, kServerJson, "{\"error\":" + jsontext::quote(message) + "}", true);
    }

    httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res);
    void liveStream(const httplib::Request& req, httplib::Response& res, const std::string& id,
                    bool aac);
    void episode(const httplib::Request& req, httplib::Response& res, const std::string& id);
    void hlsPlaylist(httplib::Response& res, const std::string& id);
    // A live stream served: a play of its station in the account's history.
    void notePlayed(const std::string& stationId);
    void image(httplib::Response& res, const std::string& key, const std::string& size);
    std::string requestsJson() const;
    std::string faultsJson() const;
};

// Reads everything into memory, so requests need no file access. `base`, startTime and startWall
// must be set before, because they go into the texts. A false result leaves the reason in `error`.
bool Server::Impl::load() {
    const std::string& root = config.fixtureRoot;
    if (!catalogue.load(root, base, &error)) return false;
    catalogue.setSlotSource([this] { return titleSlot(); });

    auto need = [&](const std::string& rel, std::string* out) {
        if (!readFile(root + "/" + rel, out)) {
            error = "cannot read fixture " + root + "/" + rel;
            return false;
        }
        return true;
    };
    if (!need("audio/loop.mp3", &mp3Loop) || !need("audio/loop.aac", &aacLoop) ||
        !need("remote-config.json", &remoteConfig) ||
        !need("football/matches.json", &footballMatches) ||
        !need("football/score-overview.json", &footballScores)) {
        return false;
    }
    // liveStream() takes positions modulo the loop's size, so an empty loop must be refused here.
    if (mp3Loop.empty() || aacLoop.empty()) {
        error = "audio fixtures are empty";
        return false;
    }
    // A configured reference time makes the dates in the texts the same in every run; without one
    // they move with the server's start.
    const std::time_t reference = config.footballReferenceTime > 0
                                      ? static_cast<std::time_t>(config.footballReferenceTime)
                                      : startWall;
    for (auto* text : {&remoteConfig, &footballMatches, &footballScores}) {
        replaceAll(*text, "{{BASE}}", base);
        substituteDates(*text, reference);
    }
    // With none of these settings, the fixture text is served byte for byte as read. Otherwise it
    // is parsed, changed and written again, so its formatting may differ.
    if (!config.onboarding || config.consentLayer || !config.remoteConfigOverrides.empty()) {
        auto parsed = foundation::json::parse(remoteConfig);
        if (parsed && parsed->isDictionary()) {
            if (!config.onboarding && parsed->contains("onboarding"))
                parsed->set("onboarding", foundation::Value("{\"enabled\":false}"));
            if (config.consentLayer) parsed->set("cmp_active", foundation::Value(true));
            // Applied last, so an override wins over the onboarding and consent settings above.
            // The placeholders were replaced earlier, so {{BASE}} or a date inside an override
            // stays as written.
            for (const auto& [key, text] : config.remoteConfigOverrides) {
                auto value = foundation::json::parse(text);
                if (!value) {
                    error = "remote configuration value of " + key + " is not JSON: " + text;
                    return false;
                }
                parsed->set(key, *value);
            }
            remoteConfig = foundation::json::write(*parsed);
        } else if (!config.remoteConfigOverrides.empty()) {
            // Only overrides turn this into an error; the other two settings are skipped when the
            // text is not an object.
            error = "remote-config.json is not a JSON object: its values cannot be replaced";
            return false;
        }
    }
    // A repeat count of zero or less still gives one copy of the loop.
    for (int i = 0; i < std::max(1, config.episodeRepeat); ++i) episodeBody += mp3Loop;

    std::string vod;
    if (!need("audio/hls/vod.m3u8", &vod)) return false;
    std::istringstream lines(vod);
    for (std::string line; std::getline(lines, line);) {
        // The number starts after the 8 characters of the tag, and atof stops at the comma:
        // "#EXTINF:2.000," gives 2.0. If the lines differ, the last one counts, since a single
        // duration serves all segments.
        if (startsWith(line, "#EXTINF:")) hlsSegmentSeconds = std::atof(line.c_str() + 8);
        if (line.empty() || line[0] == '#') continue;
        std::string segment;
        if (!need("audio/hls/" + line, &segment)) return false;
        hlsSegments.push_back(std::move(segment));
    }
    // Later code divides by the duration and takes sequence numbers modulo the segment count, so
    // neither may be zero.
    if (hlsSegments.empty() || hlsSegmentSeconds <= 0) {
        error = "audio/hls/vod.m3u8 lists no segments";
        return false;
    }

    if (DIR* dir = opendir((root + "/images").c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The length check excludes a file called just ".png". Images that cannot be read are
            // left out, and loading fails only if none remains.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
                std::string bytes;
                if (readFile(root + "/images/" + name, &bytes)) images[name] = std::move(bytes);
            }
        }
        closedir(dir);
    }
    if (images.empty()) {
        error = "no images in " + root + "/images";
        return false;
    }
    return services.load(root, base, &error);
}

// Runs before a handler is chosen. Handled means the answer is complete and no route runs;
// Unhandled lets routing go on. The order is log, fault, credentials, so an injected status is
// sent even to a request without a valid token.
httplib::Server::HandlerResponse Server::Impl::preRoute(const httplib::Request& req,
                                                        httplib::Response& res) {
    using HR = httplib::Server::HandlerResponse;
    tHasFault = false;
    tRequest = nullptr;
    if (startsWith(req.path, "/_control/")) return HR::Unhandled;
    {
        // Read before any delay, so an endStalls() during the delay also covers this request's
        // later stall.
        std::lock_guard lock(stopMutex);
        tStallEpoch = stallEpoch;
    }
    // Logged before the delay, so waitForRequests() can see a request that is still being held
    // back.
    record(req);
    tRequest = &req;

    Fault fault;
    if (takeFault(req.path, &fault)) {
        tCurrentFault = fault;
        tHasFault = true;
        // A delay alone does not decide the answer: afterwards the request goes on normally, with
        // the stall, drop and JSON parts of the fault still in force. If the server stops
        // meanwhile, it gets 503.
        if (fault.delayMs > 0 && !sleepFor(std::chrono::milliseconds(fault.delayMs))) {
            res.status = 503;
            return HR::Handled;
        }
        if (fault.status > 0) {
            // Sent as JSON, so the truncate, malformed and empty options act on an injected body
            // too.
            send(res, fault.status, kServerJson,
                 fault.body.empty() ? "{\"error\":\"Injected fault\",\"status\":" +
                                          std::to_string(fault.status) + "}"
                                    : fault.body,
                 true);
            return HR::Handled;
        }
    }

    auto unauthorized = [&](const std::string& message) {
        res.set_header("WWW-Authenticate", "Bearer");
        sendError(res, 401, message);
        return HR::Handled;
    };
    const std::string authorization = req.get_header_value("Authorization");
    const bool directory = startsWith(req.path, "/stations") || startsWith(req.path, "/podcasts") ||
                           startsWith(req.path, "/user/") ||
                           startsWith(req.path, "/subscriptions/");
    if (directory) {
        // Without a header, the setting decides whether a token is needed. A header that is
        // present must match exactly, even where none is required.
        if (authorization.empty() ? config.requireToken
                                  : authorization != "Bearer " + config.mockToken) {
            return unauthorized("Missing or wrong bearer token");
        }
    } else if (startsWith(req.path, "/info/v2/")) {
        const std::string key = req.get_param_value("apikey");
        // The form is checked in any case: 40 lower-case hex digits, with upper case refused. A
        // particular key is demanded only if one is configured.
        if (!isLowerHex(key, 40) ||
            (!config.catalogueApiKey.empty() && key != config.catalogueApiKey)) {
            return unauthorized("Missing or wrong api key");
        }
    } else if (startsWith(req.path, "/api/")) {
        // No setting relaxes this; the constructor has filled in a default token if none was
        // given.
        if (authorization != "Bearer " + config.footballToken) {
            return unauthorized("Missing or wrong access token");
        }
    }
    return HR::Unhandled;
}

void Server::Impl::liveStream(const httplib::Request& req, httplib::Response& res,
                              const std::string& id, bool aac) {
    const int flood = tHasFault ? tCurrentFault.icyTitleFlood : 0;
    // The fault's number serves as the metadata interval in bytes: a value of 1000 puts a new
    // title after every 1000 audio bytes, in place of the configured spacing.
    const std::size_t configuredMetaInt =
        flood > 0 ? static_cast<std::size_t>(flood) : config.icyMetaInt;
    // Metadata is mixed into the audio only for a client that asks with the value 1; any other
    // player would decode it as sound. An interval of zero means no metadata from here on.
    const bool wantsMeta = req.get_header_value("Icy-MetaData") == "1" && configuredMetaInt > 0;
    const std::size_t metaInt = wantsMeta ? configuredMetaInt : 0;
    res.status = 200;
    // Logged by hand because the body does not go through send(), and the logger callback comes
    // only when the stream ends.
    note(req, 200);
    notePlayed(id);
    res.set_header("Cache-Control", "no-cache, no-store");
    res.set_header("icy-name", catalogue.stationName(id));
    res.set_header("icy-br", std::to_string(kStreamByteRate * 8 / 1000));
    res.set_header("icy-pub", "0");
    if (wantsMeta) res.set_header("icy-metaint", std::to_string(metaInt));

    struct State {
        Clock::time_point start = Clock::now();
        long long audioSent = 0;
        std::size_t sinceMeta = 0;
        std::size_t position = 0;
        std::string lastTitle;
        bool titleSent = false;
        unsigned long long floodCount = 0;
        Gate gate;
    };
    auto state = std::make_shared<State>();
    state->gate = gate();
    const std::string* loop = aac ? &aacLoop : &mp3Loop;
    // Head start that a client gets at once. For a burst of 2000 ms this is 2000 * 8000 / 1000 =
    // 16000 bytes.
    const long long burstBytes =
        static_cast<long long>(config.burst.count()) * kStreamByteRate / 1000;

    res.set_content_provider(
        aac ? "audio/aac" : "audio/mpeg",
        [this, state, loop, metaInt, burstBytes, id, flood](std::size_t, httplib::DataSink& sink) {
            while (!stopping) {
                const double elapsed =
                    std::chrono::duration<double>(Clock::now() - state->start).count();
                // Paces the stream by the clock: burst plus 8000 bytes per second since the start,
                // so 24000 after one second with a burst of 16000. After a stall the allowance has
                // grown, and the missing audio follows without pauses.
                const long long allowed =
                    burstBytes + static_cast<long long>(elapsed * kStreamByteRate);
                if (state->audioSent >= allowed) {
                    if (!sleepFor(std::chrono::milliseconds(20))) break;
                    continue;
                }
                std::size_t n =
                    static_cast<std::size_t>(std::min<long long>(allowed - state->audioSent, 4096));
                // A piece must not cross the next metadata position, because the client counts
                // audio bytes and takes the one after the interval as a length. Nor may it run
                // past the end of the loop. sinceMeta is below metaInt here, so n stays above
                // zero.
                if (metaInt) n = std::min(n, metaInt - state->sinceMeta);
                n = std::min(n, loop->size() - state->position);
                if (!state->gate.write(sink, loop->data() + state->position, n)) return false;
                state->position = (state->position + n) % loop->size();
                state->audioSent += static_cast<long long>(n);
                state->sinceMeta += n;
                if (metaInt && state->sinceMeta == metaInt) {
                    // Counts audio bytes only; the metadata block itself is not part of the
                    // interval.
                    state->sinceMeta = 0;
                    // A flood counts up, so each block carries a new title. Otherwise the title
                    // depends on the station and the current slot, so listeners of one station see
                    // the same song.
                    const std::string title =
                        flood > 0 ? "Flood Artist - Title " + std::to_string(++state->floodCount)
                                  : catalogue.songAt(id, titleSlot());
                    std::string block;
                    if (!state->titleSent || title != state->lastTitle) {
                        // Single quotes would end the title early in ICY's quoting.
                        std::string text = title;
                        std::replace(text.begin(), text.end(), '\'', '`');
                        block = "StreamTitle='" + text + "';";
                        // The block is padded with zeros to a multiple of 16 and preceded by one
                        // byte holding that multiple. "Flood Artist - Title 1" gives 37
                        // characters, so blocks is 52 / 16 = 3 and 49 bytes are sent.
                        const std::size_t blocks = (block.size() + 15) / 16;
                        block.resize(blocks * 16, '\0');
                        block.insert(block.begin(), static_cast<char>(blocks));
                        state->lastTitle = title;
                        state->titleSent = true;
                    } else {
                        // An unchanged title is a single zero byte, a block of length zero. It
                        // cannot be left out, since the client expects a length byte at every
                        // interval.
                        block.assign(1, '\0');
                    }
                    if (!state->gate.write(sink, block.data(), block.size())) return false;
                }
            }
            // A live stream has no regular end, so the connection is closed when the server stops.
            return false;
        });
}

void Server::Impl::episode(const httplib::Request& req, httplib::Response& res,
                           const std::string& id) {
    auto published = catalogue.episodePublishDate(id);
    if (!published) {
        sendError(res, 404, "No such episode");
        return;
    }
    // Read once, so that the ETag and Last-Modified of this answer agree even if the version is
    // raised meanwhile.
    const int version = episodeVersion.load();
    const std::size_t size = episodeBody.size();
    const std::string etag =
        "\"" + id + "-" + std::to_string(version) + "-" + std::to_string(size) + "\"";
    // HTTP dates have whole seconds, so each version moves the date by a full minute to make it
    // differ.
    const std::string lastModified = httpDate(static_cast<std::time_t>(*published) + version * 60);
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", lastModified);
    res.set_header("Accept-Ranges", "bytes");

    // A request for several ranges is answered with the whole episode, as is one without a range.
    bool useRange = req.ranges.size() == 1;
    if (useRange && req.has_header("If-Range")) {
        const std::string validator = req.get_header_value("If-Range");
        // A part is sent only if the client's copy is still current, judged by an exact match with
        // either validator. After a version bump the old value fails, and the client gets the full
        // body with 200 instead of mixing two versions.
        useRange = validator == etag || validator == lastModified;
    }
    if (!useRange) {
        send(res, 200, "audio/mpeg", episodeBody);
        return;
    }
    const auto [rawFirst, rawLast] = req.ranges[0];
    long long first = rawFirst, last = rawLast;
    const long long total = static_cast<long long>(size);
    // The library gives -1 for a missing end. With 1000 bytes, "-300" arrives as (-1, 300) and
    // becomes 700 to 999, while "900-" arrives as (900, -1) and becomes 900 to 999. A suffix
    // longer than the episode starts at 0.
    if (first < 0) {  // suffix range: the last N bytes
        first = std::max(0LL, total - last);
        last = total - 1;
    } else if (last < 0 || last >= total) {
        last = total - 1;
    }
    // Covers a start behind the end and a suffix of zero bytes, where first equals total. The
    // Content-Range header then tells the client the real size.
    if (first >= total || first > last) {
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        send(res, 416, kServerJson, "{\"error\":\"Range not satisfiable\"}", true);
        return;
    }
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                        "/" + std::to_string(size));
    send(res, 206, "audio/mpeg",
         episodeBody.substr(static_cast<std::size_t>(first),
                            static_cast<std::size_t>(last - first + 1)));
}

void Server::Impl::notePlayed(const std::string& stationId) {
    // The history needs calendar time, so this uses the system clock and not the steady clock that
    // paces the streams.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    catalogue.notePlayed(stationId, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

void Server::Impl::hlsPlaylist(httplib::Response& res, const std::string& id) {
    notePlayed(id);
    // A live window of three segments that moves with the clock; the committed
    // segments repeat, with a discontinuity where they start over.
    const long long n = static_cast<long long>(hlsSegments.size());
    const double elapsed = std::chrono::duration<double>(Clock::now() - startTime).count();
    // With segments of 2 seconds, 11 seconds after the start gives current = 5 and first = 3, so
    // the list holds 3, 4 and 5. In the first moments it has just one or two entries.
    const long long current = static_cast<long long>(elapsed / hlsSegmentSeconds);
    const long long first = std::max(0LL, current - 2);
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                       std::to_string(static_cast<int>(std::ceil(hlsSegmentSeconds))) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) +
                       "\n#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(first / n) + "\n";
    char extinf[64];
    std::snprintf(extinf, sizeof extinf, "#EXTINF:%.3f,\n", hlsSegmentSeconds);
    for (long long seq = first; seq <= current; ++seq) {
        // No marker comes before the first listed segment, since the discontinuity sequence
        // already accounts for it.
        if (seq > first && seq % n == 0) text += "#EXT-X-DISCONTINUITY\n";
        text += extinf;
        text += base + "/hls/" + id + "/s" + std::to_string(seq) + ".ts\n";
    }
    res.set_header("Cache-Control", "no-cache");
    send(res, 200, "application/vnd.apple.mpegurl", text);
}

void Server::Impl::image(httplib::Response& res, const std::string& key, const std::string& size) {
    // The hash spreads keys over six pictures, p0 to p5, and the same key gets the same one. The
    // size is part of the file name, so a size without a fixture ends in 404.
    const std::string name = "p" + std::to_string(serverHashOf(key) % 6) + "-" + size + ".png";
    auto it = images.find(name);
    if (it == images.end()) {
        sendError(res, 404, "No such image size");
        return;
    }
    res.set_header("Cache-Control", "max-age=86400");
    res.set_header("ETag", "\"" + name + "\"");
    send(res, 200, "image/png", it->second);
}

std::string Server::Impl::requestsJson() const {
    std::lock_guard lock(logMutex);
    std::vector<std::string> items;
    for (const auto& r : log) {
        std::string headers;
        for (const auto& [k, v] : r.headers) {
            if (!headers.empty()) headers += ',';
            std::string value = v;
            if (k == "Authorization" || k == "authorization") {
                auto space = value.find(' ');
                // Keeps the scheme readable and masks the rest: "Bearer abcdefgh" becomes "Bearer
                // abcd…". A value without a space is masked as a whole.
                value = space == std::string::npos
                            ? masked(value)
                            : value.substr(0, space + 1) + masked(value.substr(space + 1));
            }
            headers += jsontext::quote(k) + ":" + jsontext::quote(value);
        }
        std::string target = r.target;
        auto key = target.find("apikey=");
        if (key != std::string::npos) {
            auto end = target.find('&', key);
            // The key starts 7 characters in, after "apikey=", and runs to the next '&' or the end
            // of the target, so the parameters behind it are kept.
            target.replace(key + 7, (end == std::string::npos ? target.size() : end) - key - 7,
                           masked(target.substr(key + 7, 40)));
        }
        items.push_back(
            "{\"sequence\":" + std::to_string(r.sequence) +
            ",\"method\":" + jsontext::quote(r.method) + ",\"path\":" + jsontext::quote(r.path) +
            ",\"target\":" + jsontext::quote(target) + ",\"status\":" + std::to_string(r.status) +
            ",\"headers\":{" + headers + "},\"bodySize\":" + std::to_string(r.body.size()) + "}");
    }
    return jsontext::array(items);
}

std::string Server::Impl::faultsJson() const {
    std::lock_guard lock(faultMutex);
    std::vector<std::string> items;
    for (const auto& [path, f] : faults) {
        // `times` is what remains, since takeFault() counts it down; a fault that is used up no
        // longer appears here.
        items.push_back("{\"path\":" + jsontext::quote(path) + ",\"status\":" +
                        std::to_string(f.status) + ",\"delayMs\":" + std::to_string(f.delayMs) +
                        ",\"stallAfterBytes\":" + std::to_string(f.stallAfterBytes) +
                        ",\"stallMs\":" + std::to_string(f.stallMs) +
                        ",\"dropAfterBytes\":" + std::to_string(f.dropAfterBytes) +
                        ",\"truncateJson\":" + (f.truncateJson ? "true" : "false") +
                        ",\"malformedJson\":" + (f.malformedJson ? "true" : "false") +
                        ",\"emptyBody\":" + (f.emptyBody ? "true" : "false") +
                        ",\"times\":" + std::to_string(f.times) + "}");
    }
    return jsontext::array(items);
}

// Registers the hooks and routes on the server that start() has just created. The lambdas hold
// `this`, and several use fixture data without checking it, so this must follow a successful
// load().
void Server::Impl::installRoutes() {
    using Req = httplib::Request;
    using Res = httplib::Response;
    auto& s = *http;

    s.set_pre_routing_handler([this](const Req& req, Res& res) { return preRoute(req, res); });
    // The library calls the logger when an answer is complete, which is where finish() releases
    // the request's pending entry.
    s.set_logger([this](const Req& req, const Res& res) { finish(req, res); });

    castReceiver.installRoutes(s);

    // The directory API (mock form).
    auto directory = [this](const Req& req, Res& res) {
        // The library sends HEAD requests to the GET handlers, so the catalogue has to handle one
        // method less.
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        sendJson(res, catalogue.directory(method, req.path, req.params));
    };
    const char* directoryPattern = R"(/(stations|podcasts|user|subscriptions)(/.*)?)";
    s.Get(directoryPattern, directory);
    s.Put(directoryPattern, directory);
    s.Post(directoryPattern, directory);
    s.Get(R"(/info/v2/(.*))", [this](const Req& req, Res& res) {
        sendJson(res, catalogue.countryApi(req.matches[1].str(), req.params));
    });

    // Football content service.
    s.Get("/api/sport-league/1-fussball-bundesliga/matches",
          [this](const Req&, Res& res) { send(res, 200, kServerJson, footballMatches, true); });
    s.Get("/api/sport-league/1-fussball-bundesliga/score-overview",
          [this](const Req&, Res& res) { send(res, 200, kServerJson, footballScores, true); });

    s.Get("/remote-config",
          [this](const Req&, Res& res) { send(res, 200, kServerJson, remoteConfig, true); });
    s.Get(R"(/pages/([a-z]+))", [this](const Req& req, Res& res) {
        send(res, 200, "text/html; charset=utf-8",
             "<!doctype html><title>" + req.matches[1].str() + "</title><h1>" +
                 req.matches[1].str() + "</h1>\n");
    });

    // Images.
    s.Get(R"(/images/(broadcasts|podcasts)/([^/]+)/([A-Za-z0-9]+)\.png)",
          [this](const Req& req, Res& res) { image(res, req.matches[2], req.matches[3]); });
    s.Get(R"(/playlists/([^/]+)/([A-Za-z0-9]+)\.png)",
          [this](const Req& req, Res& res) { image(res, req.matches[1], req.matches[2]); });
    s.Get(R"(/images/football/([^/]+)\.png)",
          [this](const Req& req, Res& res) { image(res, req.matches[1], "logo100x100"); });

    // Audio.
    s.Get(R"(/streams/([^/]+)\.(mp3|aac))", [this](const Req& req, Res& res) {
        liveStream(req, res, req.matches[1], req.matches[2] == "aac");
    });
    s.Get(R"(/streams/([^/]+)\.(m3u|pls))", [this](const Req& req, Res& res) {
        const std::string id = req.matches[1];
        const std::string name = catalogue.stationName(id);
        const std::string mp3 = base + "/streams/" + id + ".mp3";
        const std::string aac = base + "/streams/" + id + ".aac";
        if (req.matches[2] == "m3u") {
            send(res, 200, "audio/x-mpegurl",
                 "#EXTM3U\n#EXTINF:-1," + name + "\n" + mp3 + "\n#EXTINF:-1," + name + "\n" + aac +
                     "\n");
        } else {
            send(res, 200, "audio/x-scpls",
                 "[playlist]\nNumberOfEntries=2\nFile1=" + mp3 + "\nTitle1=" + name +
                     "\nLength1=-1\nFile2=" + aac + "\nTitle2=" + name +
                     "\nLength2=-1\nVersion=2\n");
        }
    });
    s.Get(R"(/hls/([^/]+)/live\.m3u8)",
          [this](const Req& req, Res& res) { hlsPlaylist(res, req.matches[1]); });
    s.Get(R"(/hls/([^/]+)/vod\.m3u8)", [this](const Req& req, Res& res) {
        std::string text =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n"
            "#EXT-X-TARGETDURATION:" +
            std::to_string(static_cast<int>(std::ceil(hlsSegmentSeconds))) +
            "\n#EXT-X-MEDIA-SEQUENCE:0\n";
        char extinf[64];
        std::snprintf(extinf, sizeof extinf, "#EXTINF:%.3f,\n", hlsSegmentSeconds);
        for (std::size_t i = 0; i < hlsSegments.size(); ++i) {
            text += extinf;
            text += base + "/hls/" + req.matches[1].str() + "/s" + std::to_string(i) + ".ts\n";
        }
        // The end marker tells a player that the list is complete and need not be fetched again;
        // the live playlist omits it.
        text += "#EXT-X-ENDLIST\n";
        send(res, 200, "application/vnd.apple.mpegurl", text);
    });
    s.Get(R"(/hls/([^/]+)/s(\d+)\.ts)", [this](const Req& req, Res& res) {
        const auto seq = std::stoull(req.matches[2].str());
        // Live sequence numbers grow without limit and wrap onto the loaded segments: with four of
        // them, s5 is segment 1. The numbers in the vod playlist map onto themselves. load()
        // guarantees at least one segment.
        send(res, 200, "video/mp2t", hlsSegments[seq % hlsSegments.size()]);
    });
    s.Get(R"(/episodes/([^/]+)\.mp3)",
          [this](const Req& req, Res& res) { episode(req, res, req.matches[1]); });

    // The endpoints answer through send(), so their replies are logged and obey faults like the
    // rest.
    services.install(s, [this](Res& res, int status, const std::string& type, std::string body,
                               bool isJson) { send(res, status, type, std::move(body), isJson); });

    // Control.
    s.Get("/_control/requests",
          [this](const Req&, Res& res) { res.set_content(requestsJson(), kServerJson); });
    s.Delete("/_control/requests", [this](const Req&, Res& res) {
        // Both are cleared under one lock, because pending holds positions in the log.
        std::lock_guard lock(logMutex);
        log.clear();
        pending.clear();
        res.status = 204;
    });
    s.Get("/_control/faults",
          [this](const Req&, Res& res) { res.set_content(faultsJson(), kServerJson); });
    auto addFault = [this](const Req& req, Res& res) {
        // The library has already decoded the parameters, so they skip queryPairs() and go
        // straight to the common parser.
        std::vector<std::pair<std::string, std::string>> pairs(req.params.begin(),
                                                               req.params.end());
        std::string path;
        Fault fault;
        if (!faultFromPairs(pairs, &path, &fault)) {
            res.status = 400;
            res.set_content("{\"error\":\"Expected path=... and known fault keys\"}", kServerJson);
            return;
        }
        {
            std::lock_guard lock(faultMutex);
            // Replacing means removing and appending: the fault becomes the newest, takes
            // precedence over older overlapping patterns and starts with a fresh count.
            faults.erase(std::remove_if(faults.begin(), faults.end(),
                                        [&](const auto& f) { return f.first == path; }),
                         faults.end());
            faults.emplace_back(path, fault);
        }
        res.set_content(faultsJson(), kServerJson);
    };
    s.Post("/_control/faults", addFault);
    s.Put("/_control/faults", addFault);
    s.Delete("/_control/faults", [this](const Req& req, Res& res) {
        std::lock_guard lock(faultMutex);
        if (req.has_param("path")) {
            const std::string path = req.get_param_value("path");
            faults.erase(std::remove_if(faults.begin(), faults.end(),
                                        [&](const auto& f) { return f.first == path; }),
                         faults.end());
        } else {
            faults.clear();
        }
        res.status = 204;
    });
    s.Post("/_control/episodes/bump", [this](const Req&, Res& res) {
        ++episodeVersion;
        res.status = 204;
    });
}

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() { stop(); }

namespace {

// The HTTP library listens with a backlog of 5. A client that opens about eight connections at
// once (the application's start does) overflows it when the accept thread is slow, and the
// kernel drops the extra attempts, each retried only after TCP's one-second initial time-out.
// Listening again on the bound socket takes the system's longest queue.
void widenListenQueue(int port) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return;
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this directory scan
        // itself uses.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // Fails for descriptors that are not sockets, such as open files, and so filters them out.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        int boundPort = -1;
        if (address.ss_family == AF_INET)
            boundPort = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        else if (address.ss_family == AF_INET6)
            boundPort = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
        if (boundPort != port) continue;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        // Accepted connections have the same local port as the listening socket; this option tells
        // them apart, so listen() is called only on a socket that already listens.
        if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) ==
                0 &&
            listening)
            ::listen(static_cast<int>(fd), SOMAXCONN);
    }
    closedir(fds);
}

}  // namespace

// Returns true at once if already running. The order matters: bind, form the base URL, load the
// fixtures with it, install the routes, then accept. A failure drops the HTTP server and leaves
// `running` false, with the reason in lastError().
bool Server::start() {
    Impl& d = *impl_;
    if (d.running) return true;
    d.stopping = false;
    if (!d.config.tlsCertFile.empty() && !d.config.tlsKeyFile.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(d.config.tlsCertFile.c_str(),
                                                        d.config.tlsKeyFile.c_str());
        if (!tls->is_valid()) {
            d.error = "cannot load TLS certificate or key";
            return false;
        }
        d.http = std::move(tls);
    } else {
        d.http = std::make_unique<httplib::Server>();
    }
    // At least four, even if fewer are configured: a live stream occupies its worker as long as
    // the client listens, and other requests need threads meanwhile.
    const std::size_t threads = static_cast<std::size_t>(std::max(4, d.config.threads));
    d.http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    d.http->set_keep_alive_timeout(d.config.keepAliveTimeout.count());
    // Headers and body go out in separate writes; without this, Nagle and the peer's
    // delayed acknowledgement hold a small answer back by some 40 ms on loopback.
    d.http->set_tcp_nodelay(true);

    // With port 0 the system picks a free port, and boundPort then holds the real one. Failure of
    // either call gives a value of zero or less.
    if (d.config.port == 0) {
        d.boundPort = d.http->bind_to_any_port(d.config.bindAddress);
    } else {
        d.boundPort =
            d.http->bind_to_port(d.config.bindAddress, d.config.port) ? d.config.port : -1;
    }
    if (d.boundPort <= 0) {
        d.error = "cannot bind " + d.config.bindAddress + ":" + std::to_string(d.config.port);
        d.http.reset();
        return false;
    }
    widenListenQueue(d.boundPort);
    const bool tls = !d.config.tlsCertFile.empty();
    // An IPv6 address needs brackets in a URL to set its colons apart from the port: "::1" becomes
    // "[::1]".
    const std::string host = d.config.bindAddress.find(':') != std::string::npos
                                 ? "[" + d.config.bindAddress + "]"
                                 : d.config.bindAddress;
    // A configured public URL wins, for clients that reach the server under another address.
    // Trailing slashes are removed below because the paths appended to it begin with one.
    d.base = !d.config.publicBaseUrl.empty()
                 ? d.config.publicBaseUrl
                 : (tls ? "https://" : "http://") + host + ":" + std::to_string(d.boundPort);
    while (!d.base.empty() && d.base.back() == '/') d.base.pop_back();
    d.startTime = Clock::now();
    d.startWall = std::time(nullptr);
    if (!d.load()) {
        d.http.reset();
        return false;
    }
    d.installRoutes();
    d.running = true;
    // Shared with the thread, which sets it when listening ends, normally long after start() has
    // returned and its local variables are gone.
    auto listenEnded = std::make_shared<std::atomic<bool>>(false);
    d.thread = std::thread([&d, listenEnded] {
        d.http->listen_after_bind();
        *listenEnded = true;
    });
    // stop() is a no-op until the accept loop runs, so an early stop would never join.
    while (!d.http->is_running() && !*listenEnded) std::this_thread::yield();
    return true;
}

void Server::stop() {
    Impl& d = *impl_;
    if (!d.running) return;
    {
        // Changing the flag under the mutex closes the gap between a waiter's check and its sleep;
        // without the lock the notification could fall into it and be lost.
        std::lock_guard lock(d.stopMutex);
        d.stopping = true;
    }
    d.stopCv.notify_all();
    d.services.stop();
    d.http->stop();
    // Comes after the flag and the wake-up, since streams that kept running would hold their
    // workers and keep the accept thread from ending.
    if (d.thread.joinable()) d.thread.join();
    d.running = false;
}

// Lets stalled bodies continue at once. Requests arriving later copy the new number in preRoute()
// and stall as usual.
void Server::endStalls() {
    {
        std::lock_guard lock(impl_->stopMutex);
        ++impl_->stallEpoch;
    }
    impl_->stopCv.notify_all();
}

void Server::dropConnections() {
    {
        std::lock_guard lock(impl_->stopMutex);
        // Bodies set up before this call end at their next check in Gate::write(); the server
        // keeps accepting new requests.
        ++impl_->dropEpoch;
    }
    impl_->stopCv.notify_all();
}

bool Server::isRunning() const { return impl_->running; }
int Server::port() const { return impl_->boundPort; }
std::string Server::baseUrl() const { return impl_->base; }
const Config& Server::config() const { return impl_->config; }
std::string Server::lastError() const { return impl_->error; }

void Server::setFault(const std::string& pathPattern, const Fault& fault) {
    std::lock_guard lock(impl_->faultMutex);
    auto& faults = impl_->faults;
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                                [&](const auto& f) { return f.first == pathPattern; }),
                 faults.end());
    faults.emplace_back(pathPattern, fault);
}

void Server::clearFault(const std::string& pathPattern) {
    std::lock_guard lock(impl_->faultMutex);
    auto& faults = impl_->faults;
    faults.erase(std::remove_if(faults.begin(), faults.end(),
                                [&](const auto& f) { return f.first == pathPattern; }),
                 faults.end());
}

void Server::clearFaults() {
    std::lock_guard lock(impl_->faultMutex);
    impl_->faults.clear();
}

// Returns a copy, so the caller can read it while new requests come in. Entries of requests still
// being served may not have their final status or body yet.
std::vector<LoggedRequest> Server::requests() const {
    std::lock_guard lock(impl_->logMutex);
    return impl_->log;
}

void Server::clearRequests() {
    std::lock_guard lock(impl_->logMutex);
    impl_->log.clear();
    impl_->pending.clear();
}

bool Server::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->logMutex);
    // Counts all entries in the log, not just new ones, so a caller expecting new requests clears
    // the log first or adds its present size. False means the time ran out. A request counts from
    // its arrival, perhaps before its answer.
    return impl_->logCv.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

ServiceEndpoints& Server::services() { return impl_->services; }

void Server::bumpEpisodeVersion() { ++impl_->episodeVersion; }

std::string Server::currentStreamTitle(std::string_view stationId) const {
    // Uses the same slot and lookup as liveStream(), but keeps apostrophes, which the stream
    // replaces by backquotes.
    return impl_->catalogue.songAt(stationId, impl_->titleSlot());
}

}  // namespace devbackend
