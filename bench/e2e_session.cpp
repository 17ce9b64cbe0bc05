// A long listening session of the real program (with the car window and the widget process
// beside it) on a private X display, bus and development backend: a station plays while the
// screens are opened by touch in turn every 30 s, and the program's resident memory is
// sampled every minute. Reports the first, the ten-minute, the last and the peak resident
// size and the growth after the first ten minutes; the curve goes to stderr.
//
// The program's error log lines are counted, the layout engine's conflicts among them; any
// failure of the run ends it with status 1. The station and podcast pages are each held open
// for a while (now playing and songs change, episodes and banners arrive), scrolled through
// and resized wider and back, the updates that change their modules' heights.
//
//   e2e_session                          one hour (the default)
//   E2E_SESSION_MINUTES=2 E2E_SESSION_SAMPLE_SECONDS=10 e2e_session   a short run
//   E2E_SESSION_CHECK=1 ...              also fails unless every screen opened and the
//                                        station played throughout (the suite's short form)
//   E2E_SESSION_PROGRAM_ENV='K=V K2=V2' ...  more environment for the main program alone, not
//                                        its companions (e.g. a heap profiler's preload)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"
#include "testsupport/XInput.h"

namespace {

// What the layout engine logs for each constraint it could not add: a page that conflicts
// with itself on every update. The goal is none.
constexpr const char* kLayoutConflict = "Unable to simultaneously satisfy constraints";

using Clock = std::chrono::steady_clock;
using testsupport::ViewInfo;
using Views = std::vector<ViewInfo>;

// Set by any error of the run: the program's exit status tells a check run it failed.
bool gFailed = false;
bool gNoDisplay = false;  // no Xvfb here: a check run is skipped

void fail(benchmark::State& state, const std::string& why) {
    gFailed = true;
    state.SkipWithError(why.c_str());
}

// The words of E2E_SESSION_PROGRAM_ENV, each a KEY=VALUE.
std::vector<std::string> programOnlyEnv() {
    std::vector<std::string> env;
    if (const char* v = std::getenv("E2E_SESSION_PROGRAM_ENV")) {
        std::istringstream words(v);
        for (std::string word; words >> word;) env.push_back(word);
    }
    return env;
}

double envNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

// A size field of a process's status ("VmRSS:") in MB; -1 once it is gone.
double statusMB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    return -1;
}

double rssMB(pid_t pid) { return statusMB(pid, "VmRSS:"); }
// The anonymous part alone (heaps, stacks): the resident size also counts the libraries'
// pages, which the kernel drops and reads again as other processes need memory, moving the
// curve by 10 MB or more on a busy machine with no change in what the program holds.
double anonMB(pid_t pid) { return statusMB(pid, "RssAnon:"); }

std::string playerStatus(const testsupport::ProgramUnderTest& program) {
    std::string bus;
    for (const auto& e : program.environment())
        if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) bus = e.substr(25);
    const std::string line = "DBUS_SESSION_BUS_ADDRESS='" + bus + "' playerctl status 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buf[128];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::optional<ViewInfo> shown(const Views& views, const std::function<bool(const ViewInfo&)>& f) {
    std::optional<ViewInfo> found;
    for (const auto& v : views)
        if (!v.hidden && v.width > 0 && v.x >= 0 && v.x < 390 && f(v)) found = v;
    return found;
}

bool click(testsupport::ProgramUnderTest& program, const std::string& title, const ViewInfo& view) {
    return program.tapInWindowNamed(title, view);
}

// Taps the first visible view matching `f` once the program is idle, then waits for `done`.
bool touch(testsupport::ProgramUnderTest& program, const std::function<bool(const ViewInfo&)>& f,
           const std::function<bool(const Views&)>& done) {
    program.waitUntilIdle(20);
    auto view = shown(program.views(), f);
    return view && click(program, "Tunora Vantra", *view) && program.waitUntil(done, 20);
}

bool tabNamed(testsupport::ProgramUnderTest& program, const std::string& name) {
    auto isTab = [&](const ViewInfo& v) {
        return v.className == "TabBarButton" && v.label == name;
    };
    return touch(program, isTab, [&](const Views& views) {
        auto tab = shown(views, isTab);
        return tab && tab->hasTraits(1ull << 3);  // selected
    });
}

// The main window's size changed to a wide one and back, each once the program is idle: the
// page on screen lays its modules out for another width (and asks for the banners that fit).
bool resizeWideAndBack(testsupport::ProgramUnderTest& program) {
    auto window = program.input().findWindowNamed("Tunora Vantra");
    auto g = window ? program.input().geometry(*window) : std::nullopt;
    if (!g) return false;
    program.waitUntilIdle(20);
    program.input().resize(*window, 1024, 768);
    const bool wide = testsupport::waitFor(
        [&] {
            auto now = program.input().geometry(*window);
            return now && now->width == 1024;
        },
        10);
    program.waitUntilIdle(20);
    program.input().resize(*window, g->width, g->height);
    const bool back = testsupport::waitFor(
        [&] {
            auto now = program.input().geometry(*window);
            return now && now->width == g->width && now->height == g->height;
        },
        10);
    program.waitUntilIdle(20);
    return wide && back;
}

// Scrolls the view `identifier` down by `notches` and back up again.
void scrollThrough(testsupport::ProgramUnderTest& program, const std::string& identifier,
                   int notches) {
    program.waitUntilIdle(20);
    if (auto view = program.findByIdentifier(identifier)) {
        program.scroll(*view, notches);
        program.waitUntilIdle(20);
        program.scroll(*view, -notches);
        program.waitUntilIdle(20);
    }
}

// How long a details page is held open: its late answers and the station's now-playing
// changes arrive meanwhile.
double dwellSeconds() {
    const char* v = std::getenv("E2E_SESSION_SCREEN_SECONDS");
    const double screenEvery = v && *v ? std::atof(v) : 30;
    return std::clamp(screenEvery / 3, 1.0, 10.0);
}

// The screens of one round, each opened by touch and left so the next can open.
std::vector<std::pair<std::string, std::function<bool(testsupport::ProgramUnderTest&)>>> screens(
    pid_t widget) {
    return {
        {"discover", [](auto& p) { return tabNamed(p, "Radio"); }},
        {"search", [](auto& p) { return tabNamed(p, "Search"); }},
        {"my stuff", [](auto& p) { return tabNamed(p, "My Stuff"); }},
        {"full-screen player",
         [](auto& p) {
             const bool opened = touch(
                 p, [](const ViewInfo& v) { return v.identifier == "StickyPlayerVC.nameLabel"; },
                 [](const Views& views) {
                     auto full = shown(views, [](const ViewInfo& v) {
                         return v.identifier == "FullscreenPlayerVC.nameLabel";
                     });
                     return full && full->y < 700;
                 });
             if (!opened) return false;
             p.waitUntilIdle(20);
             auto name = p.findByIdentifier("FullscreenPlayerVC.nameLabel");
             auto window = p.input().findWindowNamed("Tunora Vantra");
             auto g = window ? p.input().geometry(*window) : std::nullopt;
             if (!name || !g) return false;
             const int x = g->x + int(name->midX()), y = g->y + int(name->midY());
             p.input().focus(*window);
             p.input().drag(x, y, x, y + 500, 0.3);
             return p.waitUntil(
                 [](const Views& views) {
                     auto full = shown(views, [](const ViewInfo& v) {
                         return v.identifier == "FullscreenPlayerVC.nameLabel";
                     });
                     return !full || full->y > 800;
                 },
                 20);
         }},
        {"podcasts", [](auto& p) { return tabNamed(p, "Podcasts"); }},
        {"podcast page",
         [](auto& p) {
             // A podcast's page from the podcasts tab's discover page, then back. The cover is
             // touched once the page holds still (its teaser arrives late and moves the lists).
             const std::string cover = "Details of Ungel\u00f6st \u2013 Welle Stadtpuls";
             const auto isCover = [&](const ViewInfo& v) { return v.label == cover; };
             const auto isBack = [](const ViewInfo& v) {
                 return v.className == "Button" && v.label == "\u2039 Podcasts";
             };
             const auto onPage = [](const Views& views) {
                 return shown(views,
                              [](const ViewInfo& v) {
                                  return v.identifier == "PodcastDetailsVC.favBtn";
                              })
                     .has_value();
             };
             if (!tabNamed(p, "Podcasts")) return false;
             for (int attempt = 0; attempt < 3 && !shown(p.views(), isBack); ++attempt) {
                 auto still = p.waitUntilSettled(
                     [&](const Views& views) { return shown(views, isCover); }, 30);
                 if (still && !shown(p.views(), isBack) && click(p, "Tunora Vantra", *still))
                     p.waitUntil(onPage, 20);
             }
             // Held while its episodes and banner arrive, scrolled through, resized.
             if (onPage(p.views())) {
                 std::this_thread::sleep_for(std::chrono::duration<double>(dwellSeconds()));
                 scrollThrough(p, "PodcastDetailsVC", 10);
                 if (!resizeWideAndBack(p)) return false;
             }
             return touch(p, isBack, [&](const Views& views) { return !onPage(views); });
         }},
        {"station page",
         [](auto& p) {
             // The playing station's page from the full-screen player's name, held while its
             // now playing and songs change, scrolled through, resized, then left by its back
             // button (whichever tab it was pushed on).
             const auto onPage = [](const Views& views) {
                 return shown(views,
                              [](const ViewInfo& v) {
                                  return v.identifier == "StationDetailsVC.playPauseBtn";
                              })
                     .has_value();
             };
             const auto isBack = [](const ViewInfo& v) {
                 return v.className == "Button" && v.label.rfind("\u2039 ", 0) == 0;
             };
             const bool full = touch(
                 p, [](const ViewInfo& v) { return v.identifier == "StickyPlayerVC.nameLabel"; },
                 [](const Views& views) {
                     auto name = shown(views, [](const ViewInfo& v) {
                         return v.identifier == "FullscreenPlayerVC.nameLabel";
                     });
                     return name && name->y < 700;
                 });
             if (!full) return false;
             if (!touch(
                     p,
                     [](const ViewInfo& v) {
                         return v.identifier == "FullscreenPlayerVC.nameLabel" && v.y < 700;
                     },
                     onPage))
                 return false;
             std::this_thread::sleep_for(std::chrono::duration<double>(dwellSeconds()));
             scrollThrough(p, "StationDetailsVC", 10);
             if (!resizeWideAndBack(p)) return false;
             return touch(p, isBack, [&](const Views& views) { return !onPage(views); });
         }},
        {"settings",
         [](auto& p) {
             // The sheet from the podcasts tab's settings button, then closed.
             const auto inSheet = [](const Views& views) {
                 return shown(views,
                              [](const ViewInfo& v) { return v.label == "Stream over Wi-Fi only"; })
                     .has_value();
             };
             return tabNamed(p, "Podcasts") &&
                    touch(
                        p, [](const ViewInfo& v) { return v.label == "Settings"; }, inSheet) &&
                    touch(
                        p,
                        [](const ViewInfo& v) {
                            return v.className == "Button" && v.label == "Close";
                        },
                        [&](const Views& views) { return !inSheet(views); });
         }},
        {"car window",
         [](auto& p) {
             // Its two tabs in turn, by touch in its own window.
             // Radio first: My Stuff is the tab the car window opens on.
             static int next = 1;
             const std::string id = "car.tab." + std::to_string(next++ % 2);
             auto tab = p.findByIdentifier(id);
             auto carScreen = [window = tab ? tab->window : -1](const Views& views) {
                 std::string labels;
                 for (const auto& v : views)
                     if (v.window == window && !v.hidden) labels += v.label + ";";
                 return labels;
             };
             const std::string before = carScreen(p.views());
             if (!tab || !click(p, "Tunora Vantra Car", *tab)) return false;
             // Its screen changes, or the tab was the one shown already.
             return p.waitUntil(
                 [&](const Views& views) {
                     if (carScreen(views) != before) return true;
                     for (const auto& v : views)
                         if (v.identifier == id && v.hasTraits(1ull << 3)) return true;
                     return false;
                 },
                 20);
         }},
        {"widget",
         [widget](auto& p) {
             // Paused from the desktop, the station plays again from a click on the widget,
             // which the program's play refreshes.
             testsupport::playerctl(p.environment(), "pause");
             if (!testsupport::waitFor([&] { return playerStatus(p) == "Paused"; }, 20)) {
                 std::fprintf(stderr, "e2e_session: widget: the pause was not taken (%s)\n",
                              playerStatus(p).c_str());
                 return false;
             }
             auto window = p.input().findWindowOfProcess(widget);
             auto g = window ? p.input().geometry(*window) : std::nullopt;
             if (!g) {
                 std::fprintf(stderr, "e2e_session: widget: no window (process %s)\n",
                              ::kill(widget, 0) == 0 ? "alive" : "gone");
                 return false;
             }
             // The small widget's middle (it sits 10 points into its window).
             p.input().focus(*window);
             p.input().click(g->x + 10 + 85, g->y + 10 + 85);
             if (testsupport::waitFor([&] { return playerStatus(p) == "Playing"; }, 30))
                 return true;
             std::fprintf(stderr,
                          "e2e_session: widget: the click at %d,%d (window %dx%d at %d,%d) did "
                          "not resume (%s; process %s)\n",
                          g->x + 95, g->y + 95, g->width, g->height, g->x, g->y,
                          playerStatus(p).c_str(), ::kill(widget, 0) == 0 ? "alive" : "gone");
             // Resumed from the desktop so the rest of the session still measures playing.
             testsupport::playerctl(p.environment(), "play");
             return false;
         }},
        {"diagnostics", [](auto& p) { return tabNamed(p, "Debug") || tabNamed(p, "Radio"); }},
    };
}

void BM_E2ESession(benchmark::State& state) {
    const double minutes = envNumber("E2E_SESSION_MINUTES", 60);
    const double sampleEvery = envNumber("E2E_SESSION_SAMPLE_SECONDS", 60);
    const double screenEvery = envNumber("E2E_SESSION_SCREEN_SECONDS", 30);
    for (auto _ : state) {
        testsupport::ProgramUnderTest::Options options;
        options.program = TUNORA_VANTRA_PROGRAM;
        options.backendProgram = DEV_BACKEND_PROGRAM;
        options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
        const auto programOnly = programOnlyEnv();
        options.env.insert(options.env.end(), programOnly.begin(), programOnly.end());
        options.args = {"--car"};
        testsupport::ProgramUnderTest program(options);
        if (const std::string why = program.start(); !why.empty()) {
            if (program.displayMissing()) gNoDisplay = true;
            fail(state, "the program did not start: " + why);
            return;
        }
        testsupport::TempDir dir;
        std::vector<std::string> companionEnv;
        for (const auto& e : program.environment())
            if (std::find(programOnly.begin(), programOnly.end(), e) == programOnly.end())
                companionEnv.push_back(e);
        testsupport::ChildProcess widget({TUNORA_WIDGET_PROGRAM}, companionEnv,
                                         dir.file("widget.log"));
        // The station, by its link from a second start.
        testsupport::ChildProcess link(
            {TUNORA_VANTRA_PROGRAM, "tunora://widget.tunora.de/radio-abendwind"}, companionEnv,
            dir.file("link.log"));
        link.wait(60);
        bool playing = false;
        for (int i = 0; i < 600 && !playing; ++i) {
            playing = playerStatus(program) == "Playing";
            if (!playing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!playing) {
            fail(state, "the station did not play");
            return;
        }

        const pid_t pid = program.pid();
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::duration<double>(minutes * 60);
        auto nextSample = begin, nextScreen = begin;
        const auto round = screens(widget.pid());
        std::size_t screen = 0, opened = 0, failed = 0, stopsPlaying = 0;
        std::vector<bool> everOpened(round.size(), false);
        std::vector<std::pair<double, double>> curve;  // minutes, MB
        std::vector<double> anon;                      // MB, beside each sample of `curve`
        while (Clock::now() < end) {
            const auto now = Clock::now();
            if (now >= nextSample) {
                const double mb = rssMB(pid);
                if (mb < 0) {
                    const std::string out = program.output();
                    std::fprintf(stderr, "%s\n",
                                 out.substr(out.size() > 6000 ? out.size() - 6000 : 0).c_str());
                    fail(state, "the program ended during the session");
                    return;
                }
                const double at = std::chrono::duration<double>(now - begin).count() / 60;
                curve.emplace_back(at, mb);
                anon.push_back(anonMB(pid));
                std::fprintf(stderr, "e2e_session: %6.2f min  %8.1f MB  %8.1f MB anonymous\n", at,
                             mb, anon.back());
                nextSample += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(sampleEvery));
            }
            if (now >= nextScreen) {
                const auto& [name, open] = round[screen % round.size()];
                if (open(program)) {
                    ++opened;
                    everOpened[screen % round.size()] = true;
                } else {
                    ++failed;
                    std::fprintf(stderr, "e2e_session: %s did not open\n", name.c_str());
                }
                ++screen;
                if (playerStatus(program) != "Playing") ++stopsPlaying;
                nextScreen += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(screenEvery));
            }
            std::this_thread::sleep_until(std::min(nextSample, nextScreen));
        }
        curve.emplace_back(std::chrono::duration<double>(Clock::now() - begin).count() / 60,
                           rssMB(pid));
        anon.push_back(anonMB(pid));
        if (opened == 0 || curve.size() < 2) {
            fail(state, "no screen opened or too few samples: nothing was measured");
            return;
        }
        // Growth is measured from the ten-minute mark (start-up caches fill before it); a
        // shorter run measures from the same share of its length.
        const double settled = std::min(10.0, minutes / 6);
        double base = curve.front().second, anonBase = anon.front();
        for (std::size_t i = 0; i < curve.size(); ++i)
            if (curve[i].first >= settled) {
                base = curve[i].second;
                anonBase = anon[i];
                break;
            }
        double peak = 0;
        for (const auto& s : curve) peak = std::max(peak, s.second);
        state.counters["minutes"] = minutes;
        state.counters["rss_first_mb"] = curve.front().second;
        state.counters["rss_base_mb"] = base;
        state.counters["rss_last_mb"] = curve.back().second;
        state.counters["rss_peak_mb"] = peak;
        state.counters["growth_mb"] = curve.back().second - base;
        state.counters["anon_base_mb"] = anonBase;
        state.counters["anon_last_mb"] = anon.back();
        state.counters["anon_growth_mb"] = anon.back() - anonBase;
        state.counters["screens_opened"] = double(opened);
        state.counters["screens_failed"] = double(failed);
        state.counters["not_playing_checks"] = double(stopsPlaying);
        // The program's own errors over the session: each kind once, with its count.
        std::size_t logErrors = 0, layoutConflicts = 0;
        {
            std::map<std::string, int> kinds;
            std::istringstream log(program.output());
            std::string line;
            while (std::getline(log, line))
                if (line.find("] error: ") != std::string::npos ||
                    line.find("] fault: ") != std::string::npos) {
                    ++logErrors;
                    ++kinds[line];
                    if (line.find(kLayoutConflict) != std::string::npos) ++layoutConflicts;
                }
            for (const auto& [text, n] : kinds)
                std::fprintf(stderr, "e2e_session: %5d x %s\n", n, text.c_str());
        }
        state.counters["log_errors"] = double(logErrors);
        state.counters["layout_conflicts"] = double(layoutConflicts);
        state.counters["layout_conflicts_per_hour"] = double(layoutConflicts) * 60 / minutes;
        if (program.stop() != 0) fail(state, "the program did not end in order");
        // A check run (the suite's short form) asks that every screen opened at least once and
        // the station played throughout; memory is for the long run to judge.
        if (envNumber("E2E_SESSION_CHECK", 0) != 0) {
            for (std::size_t i = 0; i < round.size(); ++i)
                if (!everOpened[i]) fail(state, "never opened: " + round[i].first);
            if (stopsPlaying > 0) fail(state, "the station stopped playing");
        }
    }
}

BENCHMARK(BM_E2ESession)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gNoDisplay ? 77 : gFailed ? 1 : 0;
}
