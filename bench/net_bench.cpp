// 1,000 small JSON requests to a loopback server, 16 in flight: through URLSession, and
// through a bare curl multi handle as the baseline. Hostile answers (300 MB, a body that
// never ends) under the client's list cap: the process's peak memory while they are refused.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "net/URLError.h"
#include "net/URLRequest.h"
#include "net/URLSession.h"
#include "net/URLSessionDataTask.h"

namespace {

constexpr int kRequests = 1000;
// Both clients keep this many requests open, and the server's thread pool is sized from it.
// Changing it here keeps the comparison even.
constexpr int kInFlight = 16;

// Runs an HTTP server on a thread of its own inside this process. Its memory therefore counts
// towards the peak that the last benchmark reports.
class JsonServer {
public:
    JsonServer() {
        server.Get("/stations/tags", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                R"([{"id":1,"name":"Rock"},{"id":2,"name":"Jazz"},{"id":3,"name":"News"}])",
                "application/json");
        });
        // Hostile answers: one announced as 300 MB, one that never ends.
        server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(300ull * 1024 * 1024, "application/json",
                                     [](size_t, size_t length, httplib::DataSink& sink) {
                                         // One block of spaces is shared by all calls, so the
                                         // server sends 300 MiB without ever holding it. A body
                                         // built in memory would swamp the peak measured for the
                                         // client.
                                         static const std::string chunk(256 * 1024, ' ');
                                         // length is what remains of the announced body, so the
                                         // last write must not exceed it. A failed write, as when
                                         // the client has closed the connection, returns false and
                                         // ends the answer.
                                         return sink.write(chunk.data(),
                                                           std::min(length, chunk.size()));
                                     });
        });
        server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json",
                                             [](size_t, httplib::DataSink& sink) {
                                                 // The sink is never told that the body is done, so
                                                 // this answer goes on until a write fails.
                                                 static const std::string chunk(256 * 1024, ' ');
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
        });
        // A worker stays with its connection while that is kept alive, so there must be at least
        // as many workers as connections in flight; four are spare. The server takes ownership of
        // the pool.
        server.new_task_queue = [] { return new httplib::ThreadPool(kInFlight + 4); };
        // Binding comes before the thread starts, so the system has already chosen the free port
        // when the address is put together below.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
        url = "http://127.0.0.1:" + std::to_string(port) + "/stations/tags";
    }
    ~JsonServer() {
        // stop makes listen_after_bind return, which lets the join finish. Destroying a thread
        // that is still joinable would end the program.
        server.stop();
        thread.join();
    }
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::string url;
};

// Started by the first call and shared by the benchmarks. They call it before their loops, so the
// start is not timed.
JsonServer& server() {
    static JsonServer s;
    return s;
}

void BM_Fetch1000Small(benchmark::State& state) {
    const std::string url = server().url;
    // Made once outside the loop, so setting up the session is not part of the measurement.
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable cv;
        int started = 0, finished = 0, failed = 0;
        std::function<void()> startNext;
        // Starts one request whose completion may start the next, which keeps 16 in flight without
        // a central loop. The lambdas hold references to this iteration's locals, so the iteration
        // has to outlast its requests.
        startNext = [&] {
            session
                ->dataTaskWithURL(url,
                                  [&](const foundation::Data& d, std::shared_ptr<net::URLResponse>,
                                      std::optional<foundation::Error> e) {
                                      // Carries the decision out of the locked block. The next
                                      // request starts after the lock is released, since a
                                      // completion arriving straight away needs the same mutex.
                                      bool more = false;
                                      {
                                          std::lock_guard lock(mutex);
                                          ++finished;
                                          // An empty body counts as a failure too, because the
                                          // server always sends the tag list.
                                          if (e || d.empty()) ++failed;
                                          // Testing and raising the count under one lock keeps the
                                          // total at exactly 1,000. The first 984 completions each
                                          // start another request and the last 16 start none.
                                          if (started < kRequests) {
                                              ++started;
                                              more = true;
                                          }
                                      }
                                      if (more) startNext();
                                      cv.notify_one();
                                  })
                ->resume();
        };
        {
            std::lock_guard lock(mutex);
            // Set before the first request goes out, because completions can arrive while the loop
            // below is still starting the others.
            started = kInFlight;
        }
        for (int i = 0; i < kInFlight; ++i) startNext();
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return finished == kRequests; });
        if (failed) state.SkipWithError("requests failed");
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
// The transfers run outside the waiting thread, whose CPU time would say little, so elapsed time
// is used.
BENCHMARK(BM_Fetch1000Small)->Unit(benchmark::kMillisecond)->UseRealTime();

// curl delivers a body in pieces, so each one is appended. Returning anything but the full byte
// count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

void BM_CurlMultiBaseline(benchmark::State& state) {
    const std::string url = server().url;
    // The multi handle keeps the connection cache, so reusing it lets later transfers use open
    // connections, across iterations as well.
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    for (auto _ : state) {
        int started = 0, finished = 0;
        // One buffer per slot. The vector is never resized, so the addresses handed to curl stay
        // valid while the transfers run.
        std::vector<std::string> bodies(kInFlight);
        auto add = [&](int slot) {
            CURL* e = curl_easy_init();
            bodies[slot].clear();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &bodies[slot]);
            // Stores the slot number itself in the pointer, not an address. It comes back when the
            // transfer ends and tells which buffer is free for the next request.
            curl_easy_setopt(e, CURLOPT_PRIVATE,
                             reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
            curl_multi_add_handle(multi, e);
            ++started;
        };
        for (int i = 0; i < kInFlight; ++i) add(i);
        while (finished < kRequests) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                void* priv = nullptr;
                // Read while the easy handle still exists, as the slot number is kept in it.
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &priv);
                curl_multi_remove_handle(multi, m->easy_handle);
                curl_easy_cleanup(m->easy_handle);
                ++finished;
                // The finished transfer's slot goes straight to the next request, so no two
                // running transfers share a buffer.
                if (started < kRequests) add(static_cast<int>(reinterpret_cast<intptr_t>(priv)));
            }
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    // Comes after the loops, when the easy handles have been removed, the order curl asks for.
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_CurlMultiBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory of this process (VmHWM), in MiB.
double peakResidentMiB() {
    // The kernel gives the value in kB, so 51200 becomes 50 MiB. stod skips the blanks before the
    // number and stops at the unit. Where the file or the entry does not exist the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The client's list cap (32 MiB): both answers must end as failures, the memory bounded.
void BM_HostileAnswersUnderTheListCap(benchmark::State& state) {
    auto session = net::URLSession::sessionWithConfiguration(
        net::URLSessionConfiguration::defaultSessionConfiguration());
    // Built from the port, because the server's url already carries the path of the small answer.
    const std::string base = "http://127.0.0.1:" + std::to_string(server().port);
    for (auto _ : state) {
        for (const char* path : {"/huge", "/endless"}) {
            net::URLRequest request(base + path);
            // 33,554,432 bytes. The first answer announces more than that in its header, while the
            // second has no announced length and has to be caught by counting what arrives.
            request.setMaximumResponseLength(32ll * 1024 * 1024);
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
            std::optional<foundation::Error> error;
            std::size_t received = 0;
            session
                ->dataTaskWithRequest(
                    request,
                    [&](const foundation::Data& data, std::shared_ptr<net::URLResponse>,
                        std::optional<foundation::Error> e) {
                        std::lock_guard lock(mutex);
                        error = e;
                        received = data.size();
                        done = true;
                        // Notifying while the lock is held keeps the waiting thread from leaving
                        // its wait, and destroying these locals, before the call has returned.
                        cv.notify_all();
                    })
                ->resume();
            std::unique_lock lock(mutex);
            if (!cv.wait_for(lock, std::chrono::seconds(120), [&] { return done; })) {
                state.SkipWithError("a hostile answer did not end");
                return;
            }
            // Three things must hold: there is an error, it is the one for exceeding the limit,
            // and no partial body was handed over. A plain connection failure therefore does not
            // pass as a refusal.
            if (!error || error->code != net::URLError::dataLengthExceedsMaximum || received) {
                state.SkipWithError("a hostile answer was not refused by the cap");
                return;
            }
        }
    }
    // The kernel's figure is the highest since the process started, so benchmarks run earlier in
    // the same process count as well. Running this one alone gives the figure for the refusals.
    state.counters["peak_rss_mib"] = peakResidentMiB();
}
BENCHMARK(BM_HostileAnswersUnderTheListCap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
