// Scripted head-unit runs over a fixture store: each snapshot step's JSON is compared with
// the stored one (TUNORA_UPDATE_GOLDENS=1 writes them anew), and the screens are drawn to
// PNG in light and dark.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../toolkit/tests/SnapshotCompare.h"
#include "CarTestSupport.h"
#include "catalogue/EntityManager.h"
#include "store/ContextChanges.h"
#include "testsupport/ScopedObserver.h"

namespace tunora::cartest {
namespace {

using foundation::Value;

// Reads the whole file through the stream buffer, so PNG bytes and line ends come back as stored.
// A file that cannot be opened gives an empty string and no error, so a missing golden shows up as
// a text mismatch.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adds a fixed store and an output folder per test to the connected-car fixture. The folder is
// left in place after the test, so its JSON and PNG files can be looked at.
class CarScriptTest : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        // The running test's name is part of the path, so no test in this fixture writes into
        // another's folder.
        out = std::filesystem::path(TEST_BINARY_DIR) / "car-script" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Snapshots of an earlier run must go first: the golden test walks every .json file in the
        // folder and would compare and count the leftovers.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
    }
    // Stations with and without logos, a podcast with dated episodes, top lists, a
    // favourite and a recently played station.
    void fixtureStore() {
        const auto logo = readFile(std::string(TEST_FIXTURES_DIR) + "/logo.png");
        std::vector<store::ManagedObjectPtr> radios;
        // Even numbers get logo bytes, so radio-0 and radio-2 have a logo while radio-1 and
        // radio-3 have none.
        for (int i = 0; i < 4; ++i) {
            auto s = station("radio-" + std::to_string(i), "Radio " + std::to_string(i));
            s->setValueForKey("country", Value("Germany"));
            if (i % 2 == 0)
                s->setValueForKey("logo100x100Data",
                                  Value(foundation::Data(logo.begin(), logo.end())));
            radios.push_back(s);
        }
        radios[1]->setValueForKey("nowPlaying", Value("Artist - Title"));
        // Both played times count back from the same fixed instant: radio-0 was played 60 seconds
        // before it and e-2 30 seconds before, which makes the episode the more recent of the two.
        markPlayed(radios[0], 60);
        auto podcast = station("pod", "The Podcast", true);
        auto played = episode(podcast, "e-2", 2, "00:30:00");
        // 600 seconds of a 30-minute episode, so e-2 counts as one third played.
        played->setValueForKey("lastPlayedPosition", Value(600.0));
        markPlayed(played, 30);
        episode(podcast, "e-1", 1, "00:45:00");
        episode(podcast, "e-3", 3, "01:00:00");
        stationList("STATIONS_TOP", radios);
        stationList("PODCASTS_TOP", {podcast});
        stationList("TRENDING_PODCASTS", {podcast});
        stationList("H1", {radios[2], radios[3]}, "Evening", "highlights", 0);
        save();
        em->addFavoriteStation("radio-3", EntityManager::kTypeRadio);
        settle();
    }
    std::filesystem::path out;
};

TEST_F(CarScriptTest, BrowsingEachTabPushingPlayingAndBackMatchesTheStoredSnapshots) {
    fixtureStore();
    const auto script = readFile(std::string(TEST_FIXTURES_DIR) + "/scripts/browse.car");
    auto ran = unit->runScript(script, out.string());
    ASSERT_TRUE(ran) << ran.error().message;
    // Only the variable's presence is checked, so any value, even 0, turns updating on.
    const bool update = std::getenv("TUNORA_UPDATE_GOLDENS") != nullptr;
    const auto goldens = std::filesystem::path(TEST_FIXTURES_DIR) / "golden";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        if (entry.path().extension() != ".json") continue;
        const auto golden = goldens / entry.path().filename();
        // The golden is overwritten before it is read back, so in an updating run the comparison
        // below matches what was just written and only the count can still fail.
        if (update)
            std::filesystem::copy_file(entry.path(), golden,
                                       std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(readFile(entry.path()), readFile(golden)) << entry.path().filename();
        ++compared;
    }
    // The loop sees just the files that were written, so a snapshot step that wrote nothing would
    // go unnoticed without this count. A script with more or fewer snapshots needs a new number
    // here.
    EXPECT_EQ(compared, 9);
}

TEST_F(CarScriptTest, TheScreensDrawnLightAndDark) {
    fixtureStore();
    connect();
    // An ASSERT in a lambda leaves the lambda alone: a failed shot is recorded and the test goes
    // on to its next screen. Each call ends in dark appearance, and the next one switches back to
    // light first.
    auto shoot = [&](const std::string& name) {
        for (bool dark : {false, true}) {
            unit->setDarkAppearance(dark);
            const auto png = out / (name + (dark ? "-dark.png" : "-light.png"));
            ASSERT_TRUE(unit->writePNG(png.string()));
            auto drawn = ui::Image::fromFile(png.string());
            ASSERT_TRUE(drawn.ok()) << png;
            testing::expectMatchesReference(*drawn.value(),
                                            "car_" + name + (dark ? "_dark" : "_light"));
        }
    };
    shoot("mystuff");
    ASSERT_TRUE(unit->tapTab(1));
    shoot("radio");
    // The podcast's episodes with one playing and one part-played.
    ASSERT_TRUE(unit->tapTab(2));
    ASSERT_TRUE(unit->tapArtwork(2, 0, 0));
    settle();
    // The second row of the first section, the same one that is marked as playing further down.
    ASSERT_TRUE(unit->tapRow(0, 1));
    settle();
    // The now-playing details are put in by hand, so the picture does not depend on a player
    // having loaded the stream. A rate of 1.0 means playing.
    media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(
        Value::dictionary({{media::MediaItemPropertyTitle, Value("Episode e-2")},
                           {media::MediaItemPropertyArtist, Value("The Podcast")},
                           {media::NowPlayingInfoPropertyPlaybackRate, Value(1.0)}}));
    shoot("nowplaying");
    ASSERT_TRUE(unit->back());
    settle();
    std::dynamic_pointer_cast<car::ListItem>(top()->sections()[0].items()[1])->setPlaying(true);
    shoot("episodes");
}

TEST_F(CarScriptTest, TheCarWritesNothingToTheStoreWhileBrowsing) {
    fixtureStore();
    int saves = 0;
    // Registered after the fixture has saved, so its own saves are not counted. Delivery on the
    // posting thread counts a save as it is announced, without waiting for a loop to run.
    testsupport::ScopedObserver token(foundation::NotificationCenter::defaultCenter(),
                                      store::ContextDidSaveNotification, nullptr,
                                      foundation::NotificationCenter::Delivery::PostingThread,
                                      [&](const foundation::Notification&) { ++saves; });
    const auto script = R"(connect
tab 1
header 3 0
back
tab 2
header 2 0
back
tab 0
walk tree 2
)";
    auto ran = unit->runScript(script, out.string());
    ASSERT_TRUE(ran) << ran.error().message;
    // Fifty steps of virtual time give delayed work the chance to run, and to save, before the
    // count is read.
    advance(5);
    EXPECT_EQ(saves, 0);
    // An object inserted but not yet saved would not raise the save count, so pending inserts are
    // checked separately.
    EXPECT_TRUE(main->insertedObjects().empty());
    token.reset();
}

}  // namespace
}  // namespace tunora::cartest
