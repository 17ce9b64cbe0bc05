/*
 * Runs HTTP transfers for every session on one network thread around a libcurl multi handle. Other
 * threads just queue commands; run() executes them, drives libcurl, hands finished handles to
 * onDone() and sleeps until something is due. A task goes from begin() through attach() and
 * configureEasy() to onDone(), which may follow a redirect, ask about a certificate, wait for
 * connectivity or call finish(). Each new attempt takes a fresh easy handle, while the Transfer
 * stays. finish() destroys the Transfer, so callers must not touch it afterwards. Results reach
 * the delegate through the session's Impl.
 */
#include "net/internal/NetworkEngine.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Shutdown.h"
#include "net/HTTPCookieStorage.h"
#include "net/HTTPURLResponse.h"
#include "net/SecretMasking.h"
#include "net/ServerTrust.h"
#include "net/URLError.h"
#include "net/URLSessionDataDelegate.h"
#include "net/URLSessionDownloadTask.h"
#include "net/internal/NetworkPath.h"
#include "net/internal/SessionImpl.h"
#include "net/internal/TaskCore.h"

namespace net::internal {

namespace {

const foundation::Logger& networkEngineLog() {
    static const foundation::Logger log("net", "URLSession");
    return log;
}

// The counter is raised before it is compared, so 16 redirects are followed and the 17th ends the
// task.
constexpr int kMaxRedirects = 16;

// A steady clock keeps deadlines right when the system time is changed; its values mean nothing
// outside this run of the machine, so they are not stored on disk.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isRedirectStatus(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

std::string hostPortOf(CURLU* u) {
    char* host = nullptr;
    char* port = nullptr;
    std::string out;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) out = host;
    if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        out += ":" + std::string(port);
    curl_free(host);
    curl_free(port);
    return out;
}

// "localhost", 127.0.0.0/8 or ::1, from a "host:port" string.
bool isLoopbackHost(const std::string& hostPort) {
    std::string host = hostPort;
    if (!host.empty() && host.front() == '[') {
        // For "[::1]:443" the bracket closes at index 4, so three characters from index 1 give
        // "::1". Cutting at a colon would split such an address.
        host = host.substr(1, host.find(']') - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The curl pin ("sha256//base64") of a DER certificate's public key.
std::string pinOfCertificate(const foundation::Data& der) {
    const unsigned char* p = der.data();
    // d2i_X509 moves the pointer it is given, which is why a copy of the data pointer is passed.
    // Bytes that are no certificate give an empty pin, and onDone() then refuses to accept the
    // server.
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) return {};
    unsigned char* spki = nullptr;
    // The hash covers the encoded public key, not the whole certificate, so a renewed certificate
    // with the same key still matches.
    int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &spki);
    std::string pin;
    if (len > 0) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int dlen = 0;
        EVP_Digest(spki, static_cast<size_t>(len), digest, &dlen, EVP_sha256(), nullptr);
        // Base64 makes 4 characters of every started group of 3 bytes, and one more byte holds the
        // final null. The 32 bytes of a SHA-256 digest become 44 characters.
        unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
        EVP_EncodeBlock(b64, digest, static_cast<int>(dlen));
        pin = "sha256//" + std::string(reinterpret_cast<char*>(b64));
    }
    OPENSSL_free(spki);
    X509_free(cert);
    return pin;
}

// Turns a libcurl result into the URLError that callers see; a code without a case becomes
// unknown, with libcurl's own text as the message. The split matters beyond the wording: onDone()
// lets a transfer wait for connectivity just for notConnectedToInternet and cannotFindHost.
foundation::Error errorForCurl(CURLcode code, long osErrno, std::string_view url, bool download) {
    using C = URLError;
    C::Code c = C::unknown;
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            c = C::unsupportedURL;
            break;
        case CURLE_URL_MALFORMAT:
            c = C::badURL;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            c = C::cannotFindHost;
            break;
        case CURLE_COULDNT_CONNECT:
            // libcurl reports one code for every failed connect; the system error tells a machine
            // without a network from a host that refuses.
            c = (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? C::notConnectedToInternet
                                                                : C::cannotConnectToHost;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            c = C::timedOut;
            break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            c = C::networkConnectionLost;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            c = C::badServerResponse;
            break;
        case CURLE_BAD_CONTENT_ENCODING:
            c = C::cannotDecodeContentData;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            c = C::serverCertificateUntrusted;
            break;
        case CURLE_SSL_CONNECT_ERROR:
            c = C::secureConnectionFailed;
            break;
        case CURLE_WRITE_ERROR:
            // This code follows when writeCallback() takes fewer bytes than offered. A body over
            // the maximum length is sorted out earlier by onDone(), so for a download this means
            // the file.
            c = download ? C::cannotWriteToFile : C::unknown;
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            c = C::httpTooManyRedirects;
            break;
        default:
            break;
    }
    return URLError::make(c, curl_easy_strerror(code), url);
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Holds what the network thread knows about one task, across redirects, waits and retries. The raw
// core pointer stays valid because `task` owns the core. libcurl callbacks and byEasy hold plain
// pointers to this object, so it must neither move nor be copied.
struct Transfer {
    std::shared_ptr<URLSessionTask> task;
    TaskCore* core = nullptr;
    std::shared_ptr<URLSession> session;
    CURL* easy = nullptr;
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    URLRequest request;
    std::string hostPort;
    bool https = false;
    bool pinned = false;
    // Steady-clock time at which the whole task must be done. It is set once in begin(), so
    // redirects and waiting use up the same allowance.
    double deadline = 0;
    // Idle time-out: no byte moved for this long ends the transfer (0: none).
    double idleTimeout = 0;
    double lastActivity = 0;
    curl_off_t lastBytes = 0;
    int redirects = 0;
    bool waiting = false;
    // Set while a redirect or certificate question is open. No easy handle exists then, and an
    // answer that comes when this is false is ignored.
    bool awaitingDelegate = false;
    bool deliversData = false;  // data task in delegate form
    bool tooLarge = false;      // the body passed the request's maximum length

    // The response being read.
    int status = 0;
    HTTPHeaderFields headers;
    std::vector<std::string> setCookies;
    bool headersDone = false;
    // The current response is a redirect: its body is collected in `body` and its delivery is held
    // back until the delegate has decided.
    bool redirecting = false;
    bool responsePosted = false;
    std::shared_ptr<HTTPURLResponse> response;
    foundation::Data body;

    // Downloads.
    std::unique_ptr<FILE, FileCloser> file;
    std::string filePath;
    // `offset` counts the bytes the file held before this response and `written` those added
    // since, so 1500 and 400 mean 1900 bytes received.
    std::int64_t offset = 0;
    std::int64_t written = 0;
    std::string etag;
    std::string lastModified;

    // Certificate chain of a failed verification.
    std::vector<foundation::Data> chain;
    std::string verifyError;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // Covers a Transfer destroyed with its handle still set; normally detachEasy() has already
    // taken it off the multi handle and cleared it.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
    }

    URLSession::Impl& sessionImpl() const { return session->impl(); }
    bool isDownload() const { return core->kind == TaskKind::Download; }
};

// The state behind the engine. `mutex` guards `commands` and `stopping`, the parts other threads
// touch; the maps belong to the network thread and need no lock, which holds just as long as
// outside work arrives through post().
struct NetworkEngine::Impl {
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::function<void()>> commands;
    bool stopping = false;
    std::mutex stopMutex;  // serialises stop()
    int pathListener = 0;

    // Ends the network thread (transfers stay where they are); later commands never run.
    void stop();

    // Network thread only.
    std::unordered_map<CURL*, Transfer*> byEasy;
    // Keyed by the core's address, which also serves delegate answers to find their transfer
    // again. The unique_ptr keeps each Transfer at a fixed address when the map grows.
    std::unordered_map<const TaskCore*, std::unique_ptr<Transfer>> transfers;

    // Queues work from whichever thread calls and wakes the poll in run(). Commands run in the
    // order they were queued, so a start precedes the cancel that follows it.
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        curl_multi_wakeup(multi);
    }

    void run();
    void begin(std::shared_ptr<URLSessionTask> task);
    void attach(Transfer& t);
    bool configureEasy(Transfer& t);
    void onHeadersDone(Transfer& t);
    void onDone(Transfer& t, CURLcode code);
    void followRedirect(Transfer& t, std::optional<URLRequest> next);
    void finish(Transfer& t, std::optional<foundation::Error> error);
    void detachEasy(Transfer& t);
    bool pathUsable(const Transfer& t) const;
    void startWaiting(Transfer& t);
    void checkWaiting();
    void cancelTask(const std::shared_ptr<URLSessionTask>& task,
                    std::function<void(const foundation::Data&)> resumeHandler);
    std::optional<ResumeData> resumeDataOf(const Transfer& t) const;
    void persist(const Transfer& t, bool finished) const;

    static size_t headerCallback(char* data, size_t size, size_t n, void* user);
    static size_t writeCallback(char* data, size_t size, size_t n, void* user);
    static int progressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow,
                                curl_off_t ultotal, curl_off_t ulnow);
    void checkIdle(double now, int& timeoutMs);
    static CURLcode sslContextCallback(CURL* easy, void* sslctx, void* user);
    static int verifyCallback(int preverifyOk, X509_STORE_CTX* store);
};

namespace {
// Reserves the slot of an SSL_CTX that holds the easy handle; the static makes that happen once
// for the process.
int sslExIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}
// Lets the static callbacks reach the engine. They run inside curl_multi_perform, thus on the
// network thread, where run() has set it; elsewhere it is null.
thread_local NetworkEngine::Impl* tCurrentEngine = nullptr;
}  // namespace

NetworkEngine& NetworkEngine::shared() {
    static NetworkEngine engine;
    return engine;
}

// libcurl is initialised before the multi handle is made, and that handle exists before the
// listener or the thread can use it. The path listener just queues checkWaiting(), so that
// transfers are examined on the network thread whatever thread reports the change.
NetworkEngine::NetworkEngine() : impl_(std::make_unique<Impl>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
    curl_multi_setopt(impl_->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    Impl* impl = impl_.get();
    impl_->pathListener = NetworkPath::shared().addListener(
        [impl](PathState) { impl->post([impl] { impl->checkWaiting(); }); });
    impl_->thread = std::thread([impl] { impl->run(); });
    // The network thread calls into sessions and loggers: it ends before exit handlers run.
    foundation::Shutdown::addStep(foundation::Shutdown::Network, "network thread",
                                  [impl] { impl->stop(); });
}

// May be called more than once, by the shutdown step and by the destructor: the second caller
// waits on stopMutex and then finds the thread no longer joinable.
void NetworkEngine::Impl::stop() {
    std::lock_guard joining(stopMutex);
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
}

// The order matters: no listener may post any more, then the thread ends, and after that the maps
// can be used from here. Easy handles have to leave the multi handle before it is cleaned up.
NetworkEngine::~NetworkEngine() {
    NetworkPath::shared().removeListener(impl_->pathListener);
    impl_->stop();
    for (auto& [core, t] : impl_->transfers) impl_->detachEasy(*t);
    impl_->transfers.clear();
    curl_multi_cleanup(impl_->multi);
}

void NetworkEngine::start(std::shared_ptr<URLSessionTask> task) {
    Impl* impl = impl_.get();
    impl->post([impl, task = std::move(task)]() mutable { impl->begin(std::move(task)); });
}

void NetworkEngine::cancel(std::shared_ptr<URLSessionTask> task,
                           std::function<void(const foundation::Data&)> resumeHandler) {
    Impl* impl = impl_.get();
    impl->post([impl, task = std::move(task), h = std::move(resumeHandler)]() mutable {
        impl->cancelTask(task, std::move(h));
    });
}

// Each round takes the queued commands, lets libcurl work, handles finished transfers and checks
// waiting ones before it sleeps. A stop request is seen at the top of a round, and commands still
// queued then are dropped.
void NetworkEngine::Impl::run() {
    tCurrentEngine = this;
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            batch.swap(commands);
        }
        // The commands run without the lock, so they may post further ones; those wait for the
        // next round, and the wakeup keeps the poll from sleeping over them.
        for (auto& c : batch) c();
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = byEasy.find(msg->easy_handle);
            // The result goes by value because onDone() removes the handle, after which the
            // message may no longer be read. A handle missing from byEasy has already been
            // detached.
            if (it != byEasy.end()) onDone(*it->second, msg->data.result);
        }
        checkWaiting();
        // The thread sleeps until a socket moves, it is handed work (a command or a change of
        // the network path), or a deadline comes: libcurl's own timers (connect and transfer
        // time-outs), the idle time-outs and the deadlines of waiting transfers shorten the
        // wait. A long poll under way does not wake it every second.
        int timeoutMs = 3600 * 1000;
        checkIdle(nowSeconds(), timeoutMs);
        for (auto& [core, t] : transfers) {
            if (t->waiting) {
                // The added millisecond rounds up, so the thread does not wake just before the
                // deadline and spin: 2.5 seconds left give 2501. The clamp keeps the smallest wait
                // so far and turns an overdue deadline into 1.
                int ms = static_cast<int>((t->deadline - nowSeconds()) * 1000) + 1;
                timeoutMs = std::clamp(ms, 1, timeoutMs);
            }
        }
        // curl_multi_poll also sleeps when there are no sockets at all, and curl_multi_wakeup can
        // interrupt it; post() and stop() rely on both.
        curl_multi_poll(multi, nullptr, 0, timeoutMs, nullptr);
    }
    tCurrentEngine = nullptr;
}

// Decides whether a transfer may start now; attach() and checkWaiting() both ask it. With an
// injected path the loopback exception is off, so local hosts follow the path's state as well.
bool NetworkEngine::Impl::pathUsable(const Transfer& t) const {
    PathState p = NetworkPath::shared().current();
    // A machine without a default route still reaches its own services.
    if (!p.injected && isLoopbackHost(t.hostPort)) return true;
    if (!p.reachable) return false;
    return !(p.metered && !t.sessionImpl().configuration.allowsCellularAccess());
}

// First step of a task on the network thread. It copies what it needs from the core under the
// lock, registers the Transfer, and picks the file of a download: the one from resume data, the
// background store's partial file, or a new temporary one.
void NetworkEngine::Impl::begin(std::shared_ptr<URLSessionTask> task) {
    TaskCore* core = task->core().get();
    auto t = std::make_unique<Transfer>();
    t->task = task;
    t->core = core;
    {
        std::lock_guard lock(core->mutex);
        // cancel() may have changed the state before this command ran. No Transfer is made then,
        // and the queued cancel command completes the task.
        if (core->state != URLSessionTask::State::Running || !core->session) return;  // cancelled
        t->session = core->session;
        t->request = core->currentRequest;
        t->deliversData = core->kind == TaskKind::Data && !core->dataCompletion;
    }
    const auto& config = t->sessionImpl().configuration;
    t->deadline = nowSeconds() + config.timeoutIntervalForResource();
    Transfer& ref = *t;
    transfers[core] = std::move(t);

    if (ref.isDownload()) {
        std::optional<ResumeData> from;
        {
            std::lock_guard lock(core->mutex);
            from = core->resumeFrom;
        }
        if (from) {
            ref.filePath = from->tempPath;
            ref.etag = from->etag;
            ref.lastModified = from->lastModified;
            std::error_code ec;
            auto size = std::filesystem::file_size(ref.filePath, ec);
            // The size on disk decides, not the recorded byte count: if a record says 1000 but the
            // file holds 1500 bytes, the request continues at 1500. A missing file, or a lack of
            // validators to prove that the content is unchanged, means starting at 0.
            ref.offset = ec ? 0 : static_cast<std::int64_t>(size);
            if (ec || !from->hasValidator()) ref.offset = 0;
        } else if (auto& store = ref.sessionImpl().store; store && core->persistent) {
            ref.filePath = store->partialPathFor(core->identifier);
        } else {
            std::error_code ec;
            auto dir = std::filesystem::temp_directory_path(ec);
            // Task identifiers alone could clash between sessions or processes; the process ID and
            // the core's address keep the names apart among live tasks.
            ref.filePath = (dir / ("tunora-download-" + std::to_string(getpid()) + "-" +
                                   std::to_string(reinterpret_cast<std::uintptr_t>(core)) + "-" +
                                   std::to_string(core->identifier) + ".tmp"))
                               .string();
        }
        // Recorded before the first byte is asked for, so the task is known at the next start even
        // if the process ends during the connect.
        if (core->persistent) persist(ref, false);
    }
    attach(ref);
}

// Validates the URL, checks the path and adds a fresh easy handle for t.request.
void NetworkEngine::Impl::attach(Transfer& t) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    const std::string& url = t.request.URL();
    if (url.empty() || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        // finish() destroys `t`, so each failure in this method returns at once.
        finish(t, URLError::make(URLError::badURL, "bad URL", url));
        return;
    }
    char* scheme = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
    std::string s = scheme ? scheme : "";
    curl_free(scheme);
    if (s != "http" && s != "https") {
        finish(t, URLError::make(URLError::unsupportedURL, "unsupported URL", url));
        return;
    }
    t.https = s == "https";
    t.hostPort = hostPortOf(u.get());
    if (!pathUsable(t)) {
        if (t.sessionImpl().configuration.waitsForConnectivity()) {
            startWaiting(t);
        } else {
            finish(t, URLError::make(URLError::notConnectedToInternet,
                                     "the Internet connection appears to be offline", url));
        }
        return;
    }
    // Reached again after a redirect or a wait, when the allowance may already be used up.
    if (nowSeconds() >= t.deadline) {
        finish(t, URLError::make(URLError::timedOut, "the request timed out", url));
        return;
    }
    if (!configureEasy(t)) {
        finish(t, URLError::make(URLError::unknown, "could not set up the transfer", url));
        return;
    }
    curl_multi_add_handle(multi, t.easy);
    networkEngineLog().debug(t.request.HTTPMethod() + " " + maskedURL(url));
}

// Prepares a new easy handle from the current request. State of the previous response is cleared
// first, while the deadline, redirect count, file and offset carry over. It returns false if
// libcurl gives no handle; once `t.easy` is set, detachEasy() is responsible for it.
bool NetworkEngine::Impl::configureEasy(Transfer& t) {
    CURL* e = curl_easy_init();
    if (!e) return false;
    t.easy = e;
    byEasy[e] = &t;
    t.status = 0;
    t.headers.clear();
    t.setCookies.clear();
    t.headersDone = t.redirecting = false;
    t.tooLarge = false;
    t.body.clear();
    t.chain.clear();
    t.verifyError.clear();

    const URLRequest& r = t.request;
    const auto& config = t.sessionImpl().configuration;
    curl_easy_setopt(e, CURLOPT_URL, r.URL().c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Keeps libcurl from using signals for time-outs, which do not mix with a process of several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // libcurl must not follow redirects itself: the delegate may refuse or alter them, and each
    // hop needs its own cookies, pin and path check. The target is still reported through
    // CURLINFO_REDIRECT_URL.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::headerCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::writeCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");

    double idle =
        r.hasExplicitTimeoutInterval() ? r.timeoutInterval() : config.timeoutIntervalForRequest();
    // curl's low-speed check averages over seconds, so the idle time-out is kept here.
    t.idleTimeout = std::max(0.0, idle);
    t.lastActivity = nowSeconds();
    t.lastBytes = 0;
    // Zero is left out because it would choose libcurl's default connect time-out, not switch it
    // off.
    if (idle > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle * 1000));
    // libcurl calls the progress callback just when this is 0; without it lastActivity would never
    // move and checkIdle() would end busy transfers.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::progressCallback);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    double remaining = t.deadline - nowSeconds();
    // Zero means no limit to libcurl, so a remainder of 0.0004 seconds, which the cast turns into
    // 0, is raised to 1 millisecond.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(remaining * 1000)));

    // TLS: verification stays on; a certificate the delegate accepted is pinned instead.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    t.pinned = false;
    if (t.https) {
        if (auto pin = t.sessionImpl().pinFor(t.hostPort)) {
            t.pinned = true;
            // For a pinned host the comparison of the server's public key with the pin takes the
            // place of the chain and name checks. A different key fails the transfer with a code
            // that errorForCurl() maps to unknown, and the delegate is not asked again.
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, pin->c_str());
        } else {
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::sslContextCallback);
            // The handle, not the Transfer, is passed on; verifyCallback() looks it up in byEasy
            // and so finds nothing once it is detached.
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, e);
        }
    }

    // Method and body.
    const std::string& m = r.HTTPMethod();
    const auto& body = r.HTTPBody();
    if (m == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (m != "GET" || !body.empty()) {
        // POST, PUT and PATCH without a body still send a length of 0, while a DELETE without one
        // just changes the method name.
        if (!body.empty() || m == "POST" || m == "PUT" || m == "PATCH") {
            // The size comes before the data because COPYPOSTFIELDS copies that many bytes at
            // once; without it libcurl would stop at the first null byte.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS,
                             body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
        }
        // Setting post fields makes libcurl send POST, so other methods, even a GET with a body,
        // need their name put back.
        if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    // Header fields: the request's, then the session's shared ones it lacks, then cookies.
    HTTPHeaderFields fields = r.allHTTPHeaderFields();
    // emplace leaves existing fields alone, which gives the request's own values precedence over
    // the session's.
    for (const auto& [k, v] : config.HTTPAdditionalHeaders()) fields.emplace(k, v);
    auto storage = config.HTTPCookieStorage();
    if (storage && config.HTTPShouldSetCookies() && r.HTTPShouldHandleCookies() &&
        !fields.count("Cookie")) {
        auto cookieFields =
            HTTPCookie::requestHeaderFieldsWithCookies(storage->cookiesForURL(r.URL()));
        for (auto& [k, v] : cookieFields) fields.emplace(k, v);
    }
    if (t.isDownload() && t.offset > 0) {
        // With 1500 bytes on disk this asks for "bytes=1500-". If-Range makes the server send the
        // whole file with status 200 when the validator no longer matches, so parts of two
        // versions are not joined.
        fields["Range"] = "bytes=" + std::to_string(t.offset) + "-";
        fields["If-Range"] = !t.etag.empty() ? t.etag : t.lastModified;
    }
    // The empty string offers every encoding libcurl can decode. Downloads go without, since their
    // offsets must count the same bytes in the file and on the server.
    if (!t.isDownload() && !fields.count("Accept-Encoding"))
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_slist* list = nullptr;
    bool hasExpect = false;
    for (const auto& [k, v] : fields) {
        // Two names are equal without regard to case when neither sorts before the other; both
        // comparisons then give false.
        if (CaseInsensitiveLess{}(k, "Expect") == CaseInsensitiveLess{}("Expect", k))
            hasExpect = true;
        // libcurl reads "Name:" as an order to drop the field; "Name;" is its form for sending one
        // with an empty value.
        std::string line = v.empty() ? k + ";" : k + ": " + v;
        list = curl_slist_append(list, line.c_str());
    }
    // Stops libcurl from adding "Expect: 100-continue" by itself, which can hold back a larger
    // body while it waits for the server's go-ahead.
    if (!hasExpect) list = curl_slist_append(list, "Expect:");
    // libcurl does not copy the list, so the Transfer keeps it until detachEasy() has cleaned up
    // the handle.
    t.headerList.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    return true;
}

// libcurl calls this before a handshake. It ties the easy handle to the TLS context and adds
// verifyCallback() while keeping the verify mode that libcurl chose.
CURLcode NetworkEngine::Impl::sslContextCallback(CURL*, void* sslctx, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    SSL_CTX_set_ex_data(ctx, sslExIndex(), user);
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &Impl::verifyCallback);
    return CURLE_OK;
}

// Runs during the handshake on the network thread; keeps the chain of a failed verification
// so the delegate can be asked about it.
int NetworkEngine::Impl::verifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    // Each path of this callback returns OpenSSL's verdict unchanged: it records a failure but
    // does not overrule one.
    if (preverifyOk || !tCurrentEngine) return preverifyOk;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!ssl) return preverifyOk;
    auto* easy = static_cast<CURL*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sslExIndex()));
    auto it = tCurrentEngine->byEasy.find(easy);
    // A handshake can report several errors; the first one fills the chain, and later ones leave
    // it and its message alone.
    if (it == tCurrentEngine->byEasy.end() || !it->second->chain.empty()) return preverifyOk;
    Transfer& t = *it->second;
    t.verifyError = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    auto add = [&](X509* c) {
        unsigned char* der = nullptr;
        int len = i2d_X509(c, &der);
        if (len > 0) t.chain.emplace_back(der, der + len);
        OPENSSL_free(der);
    };
    // The server's own certificate must come first, since onDone() takes the pin from the front of
    // the chain. The loop below skips it when the peer's list repeats it.
    if (leaf) add(leaf);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        X509* c = sk_X509_value(chain, i);
        if (c != leaf && X509_cmp(c, leaf) != 0) add(c);
    }
    return preverifyOk;
}

// Receives one header line per call. A status line starts a new block and discards the previous
// one, so of a 100 followed by a 200 just the latter counts. From "HTTP/1.1 200 OK" the three
// characters after the first space are read. The return value must equal the size offered, or
// libcurl aborts the transfer.
size_t NetworkEngine::Impl::headerCallback(char* data, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        t.status = 0;
        t.headers.clear();
        t.setCookies.clear();
        t.headersDone = false;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos)
            t.status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        return size * n;
    }
    std::string trimmed = trim(line);
    if (trimmed.empty()) {
        // The empty line ends a block. Interim answers below 200 are passed over, and headersDone
        // keeps the end of trailers after the body from starting the response again.
        if (t.status >= 200 && !t.headersDone) {
            t.headersDone = true;
            tCurrentEngine->onHeadersDone(t);
        }
        return size * n;
    }
    auto colon = trimmed.find(':');
    if (colon == std::string::npos) return size * n;
    std::string name = trimmed.substr(0, colon);
    std::string value = trim(std::string_view(trimmed).substr(colon + 1));
    if (CaseInsensitiveLess{}(name, "set-cookie") == CaseInsensitiveLess{}("set-cookie", name))
        t.setCookies.push_back(value);
    auto [it, inserted] = t.headers.emplace(name, value);
    // Repeated fields are joined into one value, "a" and "b" giving "a, b". Set-Cookie lines are
    // also kept one by one, because cookie dates contain commas themselves.
    if (!inserted) it->second += ", " + value;
    return size * n;
}

// Acts on a complete final header block, before body bytes of it are handled: it stores cookies,
// sets redirects apart, opens the file of a download and announces the response to a data
// delegate.
void NetworkEngine::Impl::onHeadersDone(Transfer& t) {
    const auto& config = t.sessionImpl().configuration;
    char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::string url = effective ? effective : t.request.URL();
    t.response = std::make_shared<HTTPURLResponse>(url, t.status, t.headers);

    auto storage = config.HTTPCookieStorage();
    if (storage && !t.setCookies.empty() && t.request.HTTPShouldHandleCookies() &&
        config.HTTPCookieAcceptPolicy() != HTTPCookieAcceptPolicy::Never &&
        storage->cookieAcceptPolicy() != HTTPCookieAcceptPolicy::Never) {
        // Done before the redirect check, so cookies set by a redirect are already there for the
        // request that follows it.
        storage->setCookies(HTTPCookie::cookiesWithResponseHeaderLines(t.setCookies, url), url);
    }
    if (isRedirectStatus(t.status) && t.headers.count("Location")) {
        t.redirecting = true;
        return;
    }
    {
        std::lock_guard lock(t.core->mutex);
        t.core->response = t.response;
    }
    if (t.isDownload()) {
        std::int64_t length = t.response->expectedContentLength();
        // Appending is correct only if the answer is a 206 whose Content-Range begins where the
        // file ends, such as "bytes 1500-2999/3000" for offset 1500. Otherwise the offset drops to
        // 0 and the file is opened empty.
        bool resumed = t.offset > 0 && t.status == 206;
        if (resumed) {
            auto range = t.response->valueForHTTPHeaderField("Content-Range");
            std::string expect = "bytes " + std::to_string(t.offset) + "-";
            if (!range || range->rfind(expect, 0) != 0) resumed = false;
        }
        bool wasResuming = t.offset > 0 || t.core->resumeFrom.has_value();
        if (!resumed) t.offset = 0;
        if (auto v = t.response->valueForHTTPHeaderField("ETag"))
            t.etag = *v;
        else if (!resumed)
            t.etag.clear();
        if (auto v = t.response->valueForHTTPHeaderField("Last-Modified"))
            t.lastModified = *v;
        else if (!resumed)
            t.lastModified.clear();
        t.file.reset(std::fopen(t.filePath.c_str(), resumed ? "ab" : "wb"));
        // The length covers just this response: 1500 bytes on disk and 1500 to come make 3000. An
        // unknown length stays -1.
        std::int64_t total = length >= 0 ? t.offset + length : -1;
        {
            std::lock_guard lock(t.core->mutex);
            t.core->expectedToReceive = total;
            t.core->received = t.offset;
        }
        // Saved again now that the validators are known; without them a restored task would have
        // to start over.
        if (t.core->persistent) persist(t, false);
        if (wasResuming) t.sessionImpl().deliverResume(t.task, t.offset, total);
    } else {
        std::lock_guard lock(t.core->mutex);
        t.core->expectedToReceive = t.response->expectedContentLength();
    }
    if (t.deliversData) {
        t.responsePosted = true;
        t.sessionImpl().deliverResponse(t.task, t.response);
    }
}

// Takes the next piece of the body. Pieces go to the file, to the delegate, or into `body` for a
// completion handler. Returning less than was offered makes libcurl stop with CURLE_WRITE_ERROR,
// which is how both refusals here end a transfer.
size_t NetworkEngine::Impl::writeCallback(char* data, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t len = size * n;
    // The body of a redirect is kept because it becomes the answer if the delegate declines to
    // follow.
    if (t.redirecting || !t.headersDone) {
        t.body.insert(t.body.end(), data, data + len);
        return len;
    }
    if (t.isDownload()) {
        // The cap counts bytes from earlier attempts too and is tested before writing: with 1500
        // resumed, 400 written and 200 arriving, a cap of 2000 refuses the piece.
        if (const auto cap = t.request.maximumResponseLength();
            cap > 0 && t.offset + t.written + static_cast<std::int64_t>(len) > cap) {
            t.tooLarge = true;
            return 0;
        }
        if (!t.file || std::fwrite(data, 1, len, t.file.get()) != len) return 0;
        t.written += static_cast<std::int64_t>(len);
        {
            std::lock_guard lock(t.core->mutex);
            t.core->received = t.offset + t.written;
        }
        // exchange() returns the earlier value, so no second progress event is queued while one is
        // still pending, however fast the pieces arrive.
        if (!t.core->progressPending.exchange(true)) t.sessionImpl().deliverProgress(t.task);
        return len;
    }
    std::int64_t received = 0;
    {
        std::lock_guard lock(t.core->mutex);
        t.core->received += static_cast<std::int64_t>(len);
        received = t.core->received;
    }
    // A body past the cap is not read on: the memory it would take is the risk.
    if (const auto cap = t.request.maximumResponseLength(); cap > 0 && received > cap) {
        // Tells onDone() that this write error came from the cap, so that it reports
        // dataLengthExceedsMaximum.
        t.tooLarge = true;
        t.body.clear();
        t.body.shrink_to_fit();
        return 0;
    }
    if (t.deliversData) {
        t.sessionImpl().deliverData(t.task, foundation::Data(data, data + len));
    } else {
        t.body.insert(t.body.end(), data, data + len);
    }
    return len;
}

int NetworkEngine::Impl::progressCallback(void* user, curl_off_t, curl_off_t dlnow, curl_off_t,
                                          curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(user);
    // libcurl calls this even when nothing moves, so just a change of the total in either
    // direction counts as activity.
    if (dlnow + ulnow != t.lastBytes) {
        t.lastBytes = dlnow + ulnow;
        t.lastActivity = nowSeconds();
    }
    return 0;
}

// Ends transfers that moved no byte for their idle time-out; lowers timeoutMs to the next one.
void NetworkEngine::Impl::checkIdle(double now, int& timeoutMs) {
    // Collected first, because finish() erases from `transfers` and would upset the loop over it.
    std::vector<Transfer*> idle;
    for (auto& [core, t] : transfers) {
        // Without an easy handle the transfer waits for the network or for the delegate, and that
        // time does not count as idle.
        if (!t->easy || t->idleTimeout <= 0) continue;
        double left = t->lastActivity + t->idleTimeout - now;
        if (left <= 0)
            idle.push_back(t.get());
        else
            timeoutMs = std::clamp(static_cast<int>(left * 1000) + 1, 1, timeoutMs);
    }
    for (Transfer* t : idle)
        finish(*t, URLError::make(URLError::timedOut, "the request timed out", t->request.URL()));
}

// Takes the handle off the multi handle before cleaning it up, as libcurl requires, and frees the
// header list last because the handle refers to it. Does nothing when no handle is set, so
// finish() can call it in every case.
void NetworkEngine::Impl::detachEasy(Transfer& t) {
    if (!t.easy) return;
    curl_multi_remove_handle(multi, t.easy);
    byEasy.erase(t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    t.headerList.reset();
}

// Decides what follows the end of an easy handle: a redirect, a certificate question, success, a
// wait for the network, or an error. The handle's details are read first, and the redirect URL is
// copied, because detachEasy() frees them.
void NetworkEngine::Impl::onDone(Transfer& t, CURLcode code) {
    long osErrno = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &osErrno);
    char* redirectUrl = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &redirectUrl);
    std::string next = redirectUrl ? redirectUrl : "";
    curl_off_t uploaded = 0;
    curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    {
        std::lock_guard lock(t.core->mutex);
        t.core->sent = uploaded;
    }
    auto task = t.task;
    std::shared_ptr<URLSession> session = t.session;
    detachEasy(t);

    if (code == CURLE_OK && t.redirecting && !next.empty()) {
        if (++t.redirects > kMaxRedirects) {
            finish(t,
                   URLError::make(URLError::httpTooManyRedirects, "too many HTTP redirects", next));
            return;
        }
        URLRequest proposed = t.request;
        proposed.setURL(next);
        // A 303, or a 301 or 302 after a POST, continues as a GET without a body, so the fields
        // that described the body go too. A 307 or 308 repeats method and body unchanged.
        if (t.status == 303 ||
            ((t.status == 301 || t.status == 302) && proposed.HTTPMethod() == "POST")) {
            proposed.setHTTPMethod("GET");
            proposed.setHTTPBody({});
            proposed.setValue(std::nullopt, "Content-Type");
            proposed.setValue(std::nullopt, "Content-Length");
        }
        networkEngineLog().debug("redirect to " + maskedURL(next));
        t.awaitingDelegate = true;
        const TaskCore* key = t.core;
        session->impl().askRedirect(
            task, t.response, proposed, [this, key](std::optional<URLRequest> r) {
                // The answer may come on another thread and after the task was cancelled. It is
                // therefore posted back, and the transfer is looked up by key instead of being
                // captured by reference.
                post([this, key, r = std::move(r)]() mutable {
                    auto it = transfers.find(key);
                    if (it != transfers.end() && it->second->awaitingDelegate)
                        followRedirect(*it->second, std::move(r));
                });
            });
        return;
    }
    // The delegate is asked just about a chain that failed verification without a pin. With no
    // delegate, or no captured chain, the failure goes on to the error handling below.
    if (code == CURLE_PEER_FAILED_VERIFICATION && !t.pinned && !t.chain.empty() &&
        session->impl().currentDelegate()) {
        auto trust = std::make_shared<ServerTrust>(t.hostPort.substr(0, t.hostPort.rfind(':')),
                                                   t.chain, false, t.verifyError);
        int port = std::atoi(t.hostPort.substr(t.hostPort.rfind(':') + 1).c_str());
        URLAuthenticationChallenge challenge(URLProtectionSpace(
            trust->host(), port, "https", URLAuthenticationMethodServerTrust, trust));
        t.awaitingDelegate = true;
        const TaskCore* key = t.core;
        std::string pin = pinOfCertificate(t.chain.front());
        std::string hostPort = t.hostPort;
        session->impl().askChallenge(
            task, std::move(challenge),
            [this, key, pin, hostPort](URLSessionAuthChallengeDisposition d) {
                post([this, key, pin, hostPort, d] {
                    auto it = transfers.find(key);
                    if (it == transfers.end() || !it->second->awaitingDelegate) return;
                    Transfer& tr = *it->second;
                    tr.awaitingDelegate = false;
                    if (d == URLSessionAuthChallengeDisposition::UseCredential && !pin.empty()) {
                        // The pin is stored in the session before attach(), whose new handle then
                        // picks it up in configureEasy(). Since pins are looked up by host and
                        // port, later transfers of this session to the same server use it too.
                        tr.sessionImpl().setPin(hostPort, pin);
                        attach(tr);
                    } else if (d ==
                               URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge) {
                        finish(tr,
                               URLError::make(URLError::cancelled, "cancelled", tr.request.URL()));
                    } else {
                        finish(tr, URLError::make(URLError::serverCertificateUntrusted,
                                                  "the certificate for this server is invalid: " +
                                                      tr.verifyError,
                                                  tr.request.URL()));
                    }
                });
            });
        return;
    }
    if (code == CURLE_OK) {
        finish(t, std::nullopt);
        return;
    }
    // Checked before errorForCurl(), which would take the refused write for a file error or an
    // unknown one.
    if (t.tooLarge) {
        finish(t, URLError::make(URLError::dataLengthExceedsMaximum,
                                 "the answer is larger than " +
                                     std::to_string(t.request.maximumResponseLength()) + " bytes",
                                 t.request.URL()));
        return;
    }
    foundation::Error error = errorForCurl(code, osErrno, t.request.URL(), t.isDownload());
    if (code == CURLE_PEER_FAILED_VERIFICATION && !t.verifyError.empty())
        error.message += ": " + t.verifyError;
    // A lookup or connect that failed while the path is down becomes a wait, so a network lost
    // after attach() checked it does not fail such a session's task. With a reachable path the
    // error stands.
    if ((error.code == URLError::notConnectedToInternet ||
         error.code == URLError::cannotFindHost) &&
        !NetworkPath::shared().current().reachable &&
        session->impl().configuration.waitsForConnectivity()) {
        startWaiting(t);
        return;
    }
    finish(t, std::move(error));
}

// Continues after the delegate's answer, on the network thread. A declined redirect delivers the
// kept response and body as the result; an accepted one becomes the current request and passes all
// checks of attach() again.
void NetworkEngine::Impl::followRedirect(Transfer& t, std::optional<URLRequest> next) {
    t.awaitingDelegate = false;
    if (!next) {
        // The redirect response is the answer.
        t.redirecting = false;
        {
            std::lock_guard lock(t.core->mutex);
            t.core->response = t.response;
        }
        if (t.isDownload()) {
            t.file.reset(std::fopen(t.filePath.c_str(), "wb"));
            if (t.file) std::fwrite(t.body.data(), 1, t.body.size(), t.file.get());
            t.written = static_cast<std::int64_t>(t.body.size());
        } else if (t.deliversData) {
            t.responsePosted = true;
            t.sessionImpl().deliverResponse(t.task, t.response);
            if (!t.body.empty()) t.sessionImpl().deliverData(t.task, std::move(t.body));
            t.body.clear();
        }
        finish(t, std::nullopt);
        return;
    }
    t.request = std::move(*next);
    {
        std::lock_guard lock(t.core->mutex);
        t.core->currentRequest = t.request;
    }
    attach(t);
}

// Describes how to continue a broken download, or returns nothing: it takes an ETag or
// Last-Modified value and at least one byte. The request is the original one with the URL reached
// after redirects, so a continuation goes straight there.
std::optional<ResumeData> NetworkEngine::Impl::resumeDataOf(const Transfer& t) const {
    if (!t.isDownload() || (t.etag.empty() && t.lastModified.empty())) return std::nullopt;
    std::int64_t bytes = t.offset + t.written;
    if (bytes <= 0) return std::nullopt;
    ResumeData d;
    d.request = t.core->originalRequest;
    d.request.setURL(t.request.URL());
    d.tempPath = t.filePath;
    d.bytesReceived = bytes;
    d.etag = t.etag;
    d.lastModified = t.lastModified;
    return d;
}

// Writes the task's current state into the background store and does nothing for a session without
// one. A record marked finished keeps the file's place until its events are delivered.
void NetworkEngine::Impl::persist(const Transfer& t, bool finished) const {
    auto& store = t.sessionImpl().store;
    if (!store) return;
    TaskRecord rec;
    rec.identifier = t.core->identifier;
    {
        std::lock_guard lock(t.core->mutex);
        rec.description = t.core->description;
    }
    rec.transfer.request = t.core->originalRequest;
    rec.transfer.request.setURL(t.request.URL());
    rec.transfer.tempPath = t.filePath;
    rec.transfer.bytesReceived = t.offset + t.written;
    rec.transfer.etag = t.etag;
    rec.transfer.lastModified = t.lastModified;
    rec.finished = finished;
    rec.statusCode = t.response ? t.response->statusCode() : 0;
    rec.mimeType = t.response ? t.response->MIMEType() : "";
    store->save(rec);
}

// The single way out for a registered transfer. It releases the handle, settles the file and its
// record, removes the Transfer and then reports to the session. `t` is a dangling reference once
// this returns.
void NetworkEngine::Impl::finish(Transfer& t, std::optional<foundation::Error> error) {
    detachEasy(t);
    std::string location;
    if (t.isDownload()) {
        // The file must be flushed and closed before its path is handed on, or a reader could miss
        // the last bytes.
        if (t.file) std::fflush(t.file.get());
        t.file.reset();
        if (!error) {
            // A successful download hands over a file even without a body, so an empty one is made
            // if none exists.
            if (t.written == 0 && t.offset == 0 && !std::filesystem::exists(t.filePath)) {
                std::FILE* f = std::fopen(t.filePath.c_str(), "wb");
                if (f) std::fclose(f);
            }
            location = t.filePath;
            if (t.core->persistent) persist(t, true);
        } else if (!URLError::isCancellation(*error)) {
            if (auto rd = resumeDataOf(t)) {
                std::lock_guard lock(t.core->mutex);
                t.core->resumeDataFromError = rd->encode();
            } else {
                std::error_code ec;
                std::filesystem::remove(t.filePath, ec);
            }
            if (t.core->persistent && t.sessionImpl().store)
                t.sessionImpl().store->remove(t.core->identifier);
        }
    }
    if (error) {
        networkEngineLog().debug("failed " + maskedURL(t.request.URL()) + ": " +
                                 error->description());
    }
    // Comes into play when a redirect status had a Location field but libcurl gave no URL to
    // follow: onHeadersDone() held the response back, so it is announced here.
    if (t.deliversData && !t.responsePosted && t.response && !error) {
        t.sessionImpl().deliverResponse(t.task, t.response);
    }
    // Moved to locals so that the task and the session outlive the Transfer until complete() has
    // been called.
    auto task = std::move(t.task);
    auto session = std::move(t.session);
    // A failed transfer hands over no partial body.
    foundation::Data body = error ? foundation::Data() : std::move(t.body);
    transfers.erase(t.core);  // t is gone from here on
    session->impl().complete(task, std::move(body), std::move(location), std::move(error));
}

void NetworkEngine::Impl::startWaiting(Transfer& t) {
    t.waiting = true;
    networkEngineLog().debug("waiting for connectivity: " + maskedURL(t.request.URL()));
    t.sessionImpl().deliverWaiting(t.task);
}

// Ends waiting transfers whose time is up and restarts those whose path has become usable. The
// deadline is tested first, so a network that returns too late does not revive a task. Both lists
// are filled before acting, since finish() changes the map.
void NetworkEngine::Impl::checkWaiting() {
    std::vector<Transfer*> ready;
    std::vector<Transfer*> expired;
    double now = nowSeconds();
    for (auto& [core, t] : transfers) {
        if (!t->waiting) continue;
        if (now >= t->deadline)
            expired.push_back(t.get());
        else if (pathUsable(*t))
            ready.push_back(t.get());
    }
    for (Transfer* t : expired)
        finish(*t, URLError::make(URLError::timedOut, "the request timed out", t->request.URL()));
    for (Transfer* t : ready) {
        // Cleared before attach(), which may set it again if the path is lost once more.
        t->waiting = false;
        attach(*t);
    }
}

// Carries out both kinds of cancel. A resume handler asks for the partial file to be kept where
// possible; without one, or without resume data, the file is deleted.
void NetworkEngine::Impl::cancelTask(const std::shared_ptr<URLSessionTask>& task,
                                     std::function<void(const foundation::Data&)> resumeHandler) {
    auto it = transfers.find(task->core().get());
    if (it == transfers.end()) {
        // Not started here (or already done): complete it unless it already completed.
        auto session = [&] {
            std::lock_guard lock(task->core()->mutex);
            return task->core()->session;
        }();
        // No transfer exists, so there is nothing to resume, but the handler is still answered,
        // with empty data.
        if (resumeHandler) {
            if (session)
                session->impl().post([h = std::move(resumeHandler)] { h({}); });
            else
                resumeHandler({});
        }
        if (session) {
            session->impl().complete(task, {}, {},
                                     URLError::make(URLError::cancelled, "cancelled"));
        }
        return;
    }
    Transfer& t = *it->second;
    foundation::Data resume;
    if (resumeHandler) {
        // Bytes still buffered must reach the file, because a later resume takes its offset from
        // the file's size.
        if (t.file) std::fflush(t.file.get());
        if (auto rd = resumeDataOf(t)) resume = rd->encode();
    }
    if (t.isDownload()) {
        t.file.reset();
        if (resume.empty()) {
            std::error_code ec;
            std::filesystem::remove(t.filePath, ec);
        }
        // A cancelled task must not come back at the next start, so its record goes even when the
        // partial file stays.
        if (t.core->persistent && t.sessionImpl().store)
            t.sessionImpl().store->remove(t.core->identifier);
    }
    // Posted before finish(), which reports the cancellation and destroys the Transfer that gives
    // access to the session.
    if (resumeHandler) {
        t.sessionImpl().post(
            [h = std::move(resumeHandler), resume = std::move(resume)] { h(resume); });
    }
    finish(t, URLError::make(URLError::cancelled, "cancelled", t.request.URL()));
}

}  // namespace net::internal
