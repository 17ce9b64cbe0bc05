// From a play command to the first sound of the running program, beside a bare playbin on the
// same loopback stream in the same run. The program runs as the run command starts it, on a
// private X display, bus and development backend; its audio sink writes into a pipe this
// benchmark reads, so the first sound is the first byte the sink renders once it plays (a
// synchronised sink writes nothing while it only prerolls).
//
// Each iteration pauses what plays, waits until the pipe stays silent, then asks for a
// station other than the last one over MPRIS (OpenUri with the station's link, as a widget
// or another program hands it over): a new stream connection and pipeline every time. Then
// the bare playbin plays the same stream into the same pipe, so both see the same load.
// Counters: `playbin_ms` (the baseline's mean), `ratio` (program over baseline),
// `resume_ms` (MPRIS Play after a pause, the paused stream going on), `first_play_ms` (the
// launch's first play: the station's details, GStreamer's start and its plugins included).
//
// BM_OpenUriToFirstAudio is what a person meets: the program started afresh each time, as the
// run command starts it, and once its first screen is idle and its start-up work done (the
// radio page with its lists, the process quiet) the station's link over MPRIS OpenUri, timed to the
// first buffer at the sink that is not silence. The program writes its trace marks meanwhile
// (TUNORA_TRACE); the table of each step's median time after the command is printed after the run.
#include <fcntl.h>
#include <gio/gio.h>
#include <gst/gst.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "TraceMarks.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kStations[] = {"radio-abendwind", "radio-alpenklang"};
constexpr double kSilence = 0.3;  // seconds without a byte: nothing plays any more
constexpr double kPlayTimeout = 20;

// The development backend's fixtures with stream starts free of pre-roll ads, as the start
// allowance of a new install gives them: the stream's own start is measured, not an ad's.
// Empty when they could not be written.
std::string adFreeFixtures(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy(DEV_BACKEND_FIXTURES, folder, fs::copy_options::recursive, ec);
    if (ec) return {};
    const std::string file = folder + "/remote-config.json";
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    std::string config = text.str();
    const std::string key = "\"prerolls_after_stream_starts\":";
    const auto at = config.find(key);
    if (at == std::string::npos) return {};
    const auto end = config.find_first_of(",}", at);
    config.replace(at, end - at, key + " 1000000");
    std::ofstream(file, std::ios::trunc) << config;
    return folder;
}

// CPU seconds a process has used (the kernel's clock-tick account).
double cpuSeconds(pid_t pid) {
    const auto times = tracemarks::procStatFields(pid, 14, 2);  // utime and stime
    if (times.empty()) return 0;
    return double(times[0] + times[1]) / double(::sysconf(_SC_CLK_TCK));
}

// Waits (bounded) until a process uses at most `perSecond` CPU seconds in a second: its
// start-up work is done.
void waitUntilQuiet(pid_t pid, double perSecond, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (cpuSeconds(pid) - before <= perSecond) return;
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The sink's pipe, drained by a thread of its own that notes when bytes arrive. Opened for
// reading and writing, so that a sink opening it never waits and its closing ends nothing.
class SinkPipe {
public:
    explicit SinkPipe(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) return;
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return;
        if (::pipe2(wake_, O_CLOEXEC) != 0) return;
        reader_ = std::thread([this] { drain(); });
    }
    ~SinkPipe() {
        if (reader_.joinable()) {
            const char c = 0;
            (void)!::write(wake_[1], &c, 1);
            reader_.join();
        }
        for (int fd : {fd_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return reader_.joinable(); }
    const std::string& path() const { return path_; }

    // Starts watching for the first byte after now.
    void arm() {
        first_ = 0;
        firstLoud_ = 0;
        armedAt_ = nowNs();
    }
    // Seconds from `since` to the first byte after arm(), or a negative value when none came.
    double waitFirstByte(long long since, double seconds) const {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (first_ == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return first_ == 0 ? -1 : double(first_ - since) / 1e9;
    }
    // The same for the first sample that is not silence, the pipe carrying 16-bit samples.
    double waitFirstLoud(long long since, double seconds) const {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (firstLoud_ == 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return firstLoud_ == 0 ? -1 : double(firstLoud_ - since) / 1e9;
    }
    double firstByteAfter(long long since) const {
        return first_ == 0 ? -1 : double(first_ - since) / 1e9;
    }
    // Waits until no byte came for `quiet` seconds (bounded).
    bool waitSilent(double quiet, double seconds) const {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (double(nowNs() - last_) / 1e9 >= quiet) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    void drain() {
        char buffer[65536];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const long long at = nowNs();
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            last_ = at;
            long long none = 0;
            const bool armed = armedAt_ > 0 && at >= armedAt_;
            if (armed) first_.compare_exchange_strong(none, at);
            // Little-endian 16-bit samples, counted from the pipe's first byte.
            for (ssize_t i = 0; i < n; ++i, ++bytes_) {
                if (bytes_ % 2 == 0) {
                    low_ = static_cast<unsigned char>(buffer[i]);
                    continue;
                }
                const auto sample = static_cast<std::int16_t>(
                    low_ | (static_cast<unsigned>(static_cast<unsigned char>(buffer[i])) << 8));
                if (armed && (sample > kLoud || sample < -kLoud)) {
                    none = 0;
                    firstLoud_.compare_exchange_strong(none, at);
                }
            }
        }
    }

    // About -54 dBFS: a decoder's or a fade's near-silence does not count as sound.
    static constexpr int kLoud = 64;
    unsigned long long bytes_ = 0;
    unsigned low_ = 0;

    std::string path_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread reader_;
    std::atomic<long long> armedAt_{0};
    std::atomic<long long> first_{0};
    std::atomic<long long> firstLoud_{0};
    std::atomic<long long> last_{0};
};

// MPRIS calls to the program on its private bus.
class Mpris {
public:
    explicit Mpris(const std::vector<std::string>& env) {
        for (const auto& e : env)
            if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
                connection_ = g_dbus_connection_new_for_address_sync(
                    e.c_str() + 25,
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, nullptr);
    }
    ~Mpris() {
        if (connection_) g_object_unref(connection_);
    }

    // The player's bus name, once it has taken one.
    bool findPlayer(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (connection_ && Clock::now() < end) {
            if (GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "ListNames", nullptr)) {
                GVariantIter* it = nullptr;
                const gchar* name = nullptr;
                g_variant_get(r, "(as)", &it);
                while (g_variant_iter_next(it, "&s", &name))
                    if (g_str_has_prefix(name, "org.mpris.MediaPlayer2.")) player_ = name;
                g_variant_iter_free(it);
                g_variant_unref(r);
            }
            if (!player_.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool command(const char* method, GVariant* args = nullptr) {
        GVariant* r = call(player_.c_str(), "/org/mpris/MediaPlayer2",
                           "org.mpris.MediaPlayer2.Player", method, args);
        if (r) g_variant_unref(r);
        return r != nullptr;
    }
    bool openStation(const std::string& subdomain) {
        const std::string link = "tunora://widget.tunora.de/" + subdomain;
        return command("OpenUri", g_variant_new("(s)", link.c_str()));
    }

private:
    GVariant* call(const char* dest, const char* path, const char* iface, const char* method,
                   GVariant* args) {
        if (!connection_) return nullptr;
        return g_dbus_connection_call_sync(connection_, dest, path, iface, method, args, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }
    GDBusConnection* connection_ = nullptr;
    std::string player_;
};

// A bare playbin playing `url` into the pipe: seconds from PLAYING to its first byte there.
double playbinFirstSound(const std::string& url, SinkPipe& pipe) {
    GError* err = nullptr;
    const std::string description =
        "filesink sync=true buffer-mode=unbuffered location=" + pipe.path();
    GstElement* sink = gst_parse_bin_from_description(description.c_str(), TRUE, &err);
    if (!sink) {
        if (err) g_error_free(err);
        return -1;
    }
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    g_object_set(playbin, "uri", url.c_str(), "audio-sink", sink, nullptr);
    pipe.arm();
    const long long start = nowNs();
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    const double seconds = pipe.waitFirstByte(start, kPlayTimeout);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return seconds;
}

void BM_FirstSoundAfterPlay(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    testsupport::TempDir dir;
    SinkPipe pipe(dir.file("sink.pipe"));
    if (!pipe.ok()) {
        state.SkipWithError("no pipe for the sink");
        return;
    }
    testsupport::ProgramUnderTest::Options options;
    // Another build of the program (to compare two builds interleaved on the same load).
    const char* other = std::getenv("FIRST_SOUND_PROGRAM");
    options.program = other && *other ? other : TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    const std::string fixtures = adFreeFixtures(dir.file("fixtures"));
    if (fixtures.empty()) {
        state.SkipWithError("the backend's fixtures could not be copied");
        return;
    }
    options.backendArgs = {"--fixtures", fixtures};
    options.env = {"TUNORA_AUDIO_SINK=filesink sync=true buffer-mode=unbuffered location=" +
                   pipe.path()};
    testsupport::ProgramUnderTest program(options);
    if (const std::string why = program.start(); !why.empty()) {
        state.SkipWithError(("the program did not start: " + why).c_str());
        return;
    }
    Mpris mpris(program.environment());
    if (!program.waitUntilIdle(90) || !mpris.findPlayer(30)) {
        state.SkipWithError("the program did not become idle or has no MPRIS player");
        return;
    }
    // Asks for a station and waits for its sound; seconds, or negative without sound.
    auto play = [&](const std::string& station) {
        mpris.command("Pause");
        if (!pipe.waitSilent(kSilence, 10)) return -1.0;
        pipe.arm();
        const long long start = nowNs();
        if (!mpris.openStation(station)) return -1.0;
        return pipe.waitFirstByte(start, kPlayTimeout);
    };
    const double first = play(kStations[0]);
    // The other station's first play fetches its details too: not timed.
    if (first < 0 || play(kStations[1]) < 0) {
        state.SkipWithError(("no audio reached the sink: " + program.output()).c_str());
        return;
    }
    const std::string url = program.backendURL() + "/streams/" + kStations[0] + ".mp3";
    double programTotal = 0, playbin = 0, resume = 0;
    std::vector<double> programTimes, playbinTimes;
    int plays = 0;
    for (auto _ : state) {
        const double seconds = play(kStations[plays % 2]);
        if (seconds < 0) {
            state.SkipWithError("no audio reached the sink");
            break;
        }
        state.SetIterationTime(seconds);
        // The paused stream going on.
        mpris.command("Pause");
        pipe.waitSilent(kSilence, 10);
        pipe.arm();
        const long long start = nowNs();
        mpris.command("Play");
        const double resumed = pipe.waitFirstByte(start, kPlayTimeout);
        mpris.command("Pause");
        pipe.waitSilent(kSilence, 10);
        const double bare = playbinFirstSound(url, pipe);
        if (resumed < 0 || bare < 0) {
            state.SkipWithError(resumed < 0 ? "no audio after MPRIS Play"
                                            : "the bare playbin played nothing");
            break;
        }
        programTotal += seconds;
        programTimes.push_back(seconds);
        playbinTimes.push_back(bare);
        resume += resumed;
        playbin += bare;
        ++plays;
    }
    if (plays > 0) {
        state.counters["playbin_ms"] = playbin / plays * 1000;
        state.counters["resume_ms"] = resume / plays * 1000;
        state.counters["ratio"] = programTotal / playbin;
        // Medians: a loaded machine stalls single plays of either for tens of milliseconds.
        state.counters["median_ms"] = median(programTimes) * 1000;
        state.counters["playbin_median_ms"] = median(playbinTimes) * 1000;
    }
    state.counters["first_play_ms"] = first * 1000;
    mpris.command("Pause");
    program.stop();
}
BENCHMARK(BM_FirstSoundAfterPlay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenUriToFirstAudio(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    testsupport::TempDir dir;
    SinkPipe pipe(dir.file("sink.pipe"));
    const std::string fixtures = adFreeFixtures(dir.file("fixtures"));
    if (!pipe.ok() || fixtures.empty()) {
        state.SkipWithError("no pipe for the sink or no fixtures");
        return;
    }
    const char* other = std::getenv("FIRST_SOUND_PROGRAM");
    tracemarks::StepTable steps;
    std::vector<double> toByte, toSound;
    int run = 0;
    for (auto _ : state) {
        const std::string trace = dir.file("trace-" + std::to_string(run++) + ".txt");
        testsupport::ProgramUnderTest::Options options;
        options.program = other && *other ? other : TUNORA_VANTRA_PROGRAM;
        options.backendProgram = DEV_BACKEND_PROGRAM;
        options.backendArgs = {"--fixtures", fixtures};
        // Samples as 16-bit integers, so that the pipe's reader can tell sound from silence.
        options.env = {
            "TUNORA_AUDIO_SINK=capsfilter caps=audio/x-raw,format=S16LE ! filesink "
            "sync=true buffer-mode=unbuffered location=" +
                pipe.path(),
            "TUNORA_TRACE=" + trace};
        testsupport::ProgramUnderTest program(options);
        if (const std::string why = program.start(); !why.empty()) {
            state.SkipWithError(("the program did not start: " + why).c_str());
            return;
        }
        Mpris mpris(program.environment());
        if (!program.waitUntilIdle(90) || !mpris.findPlayer(30)) {
            state.SkipWithError("the program did not become idle or has no MPRIS player");
            return;
        }
        waitUntilQuiet(program.pid(), 0.05, 60);
        pipe.arm();
        const long long start = nowNs();
        if (!mpris.openStation(kStations[0])) {
            state.SkipWithError("OpenUri was refused");
            return;
        }
        const double seconds = pipe.waitFirstLoud(start, kPlayTimeout);
        if (seconds < 0) {
            state.SkipWithError(("no sound reached the sink: " + program.output()).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        toSound.push_back(seconds);
        toByte.push_back(pipe.firstByteAfter(start));
        const auto marks = tracemarks::read(trace);
        steps.addRun(marks, start);
        tracemarks::keep(trace, start);
        mpris.command("Pause");
        program.stop();
        pipe.waitSilent(kSilence, 10);
    }
    state.counters["median_ms"] = tracemarks::StepTable::median(toSound) * 1000;
    state.counters["first_byte_median_ms"] = tracemarks::StepTable::median(toByte) * 1000;
    for (const char* mark : {"gate.play-request", "player.prepare", "av.source.first-data",
                             "av.prerolled", "av.pipeline.play"})
        state.counters[std::string(mark) + "_ms"] = steps.medianAt(mark);
    steps.print("From MPRIS OpenUri: each mark's first time after the command");
}
BENCHMARK(BM_OpenUriToFirstAudio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
