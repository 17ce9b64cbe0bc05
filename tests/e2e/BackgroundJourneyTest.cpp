// Bad conditions while a station plays: the window minimised (the program in the background)
// goes on playing and the desktop's media controls still control it; the server hangs up the
// live stream mid-play and playback comes back by itself.
#include "Journey.h"

namespace {

using namespace e2e;

constexpr const char* kStream = "/streams/radio-abendwind.";

TEST(BackgroundJourneyTest, MinimisedPlaybackGoesOnSurvivesADroppedStreamAndStaysControllable) {
    // The first connection to the station's stream ends after a few seconds of audio, as a
    // server restarting under its listeners does.
    auto o = options({"tunora://widget.tunora.de/radio-abendwind"});
    o.backendArgs = {"--fault", std::string("path=") + kStream + "*&dropAfterBytes=64000&times=1"};
    testsupport::ProgramUnderTest program(o);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(playerReads(program, "Playing", 60)) << playerctl(program, "status") << "\n"
                                                     << program.output();
    ASSERT_TRUE(miniPlayerNames(program, "Radio Abendwind")) << program.output();
    shoot(program, "background-playing");

    // Into the background while the stream runs.
    auto window = minimise(program);
    ASSERT_TRUE(window);
    // The hang-up: a second connection to the stream, then playing again without a touch (the
    // player waits a while before it reconnects).
    EXPECT_TRUE(waitFor([&] { return requestsTo(program, kStream) >= 2; }, 90))
        << requestsTo(program, kStream) << " stream requests\n"
        << program.output();
    EXPECT_TRUE(waitFor(
        [&] {
            return requestsTo(program, kStream) >= 2 && playerctl(program, "status") == "Playing";
        },
        60))
        << playerctl(program, "status") << "\n"
        << program.output();
    EXPECT_TRUE(waitFor([&] { return !playerctl(program, "metadata xesam:title").empty(); }, 30))
        << "the stream's title reaches the desktop again";

    // Still minimised, the desktop's play/pause pauses it, and plays it again.
    playerctl(program, "play-pause");
    EXPECT_TRUE(playerReads(program, "Paused", 30)) << playerctl(program, "status") << "\n"
                                                    << program.output();
    playerctl(program, "play-pause");
    EXPECT_TRUE(playerReads(program, "Playing", 60)) << playerctl(program, "status") << "\n"
                                                     << program.output();

    // Shown again, the window tells the same.
    program.input().setMinimized(*window, false);
    EXPECT_TRUE(miniPlayerNames(program, "Radio Abendwind")) << program.output();
    shoot(program, "background-restored");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
