// What the real program keeps of an earlier run's data folder at its start: the favourites
// the settings keep, when the store file is gone or empty, and nothing of a settings write
// that a kill interrupted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;

testsupport::ProgramUnderTest::Options keptDataOptions(const std::string& home) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.home = home;
    return options;
}

std::string settingsFile(const std::string& home) { return home + "/config/defaults.plist"; }

// The favourite stations the settings file of `home` keeps (read as the program reads it).
std::size_t keptFavourites(const std::string& home) {
    foundation::UserDefaults settings("standard", settingsFile(home));
    return settings.arrayForKey("RadioFavoriteSubdomains").count();
}

// 300 favourites kept in the settings; the store file missing (a data folder whose store was
// deleted), then empty (0 bytes): each start has the 300 in its store, and the settings still
// keep them after it.
TEST(KeptDataProgramTest, FavouritesComeBackWhenTheStoreFileIsMissingOrEmpty) {
    constexpr std::size_t kFavourites = 300;
    testsupport::TempDir dir;
    const std::string home = dir.file("home");
    {
        foundation::Array subdomains;
        for (std::size_t i = 0; i < kFavourites; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "fav-%03zu", i);
            subdomains.emplace_back(std::string(name));
        }
        foundation::UserDefaults settings("standard", settingsFile(home));
        settings.setObject(foundation::Value(std::move(subdomains)), "RadioFavoriteSubdomains");
        settings.synchronize();
    }
    const std::string store = home + "/data/Documents/Model.sqlite";
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "store file empty" : "store file missing");
        if (empty) {
            ASSERT_TRUE(fs::exists(store));
            std::error_code ec;
            fs::remove(store + "-wal", ec);
            fs::remove(store + "-shm", ec);
            fs::resize_file(store, 0);
        } else {
            ASSERT_FALSE(fs::exists(store));
        }
        testsupport::ProgramUnderTest program(keptDataOptions(home));
        TESTSUPPORT_START_PROGRAM(program);
        EXPECT_TRUE(testsupport::waitFor(
            [&] {
                return program.storeQuery("SELECT count(*) FROM User_favoriteStations") ==
                       static_cast<long long>(kFavourites);
            },
            60))
            << program.storeQuery("SELECT count(*) FROM User_favoriteStations").value_or(-1)
            << " favourites in the store\n"
            << program.output();
        ASSERT_EQ(program.stop(), 0) << program.output();
        EXPECT_EQ(keptFavourites(home), kFavourites);
    }
}

// A settings write killed between its temporary file and the rename leaves the temporary file
// behind: the next start removes it, and leaves every other file of the folder alone.
TEST(KeptDataProgramTest, TemporaryFilesOfKilledSettingsWritesAreRemovedAtTheStart) {
    testsupport::TempDir dir;
    const std::string home = dir.file("home");
    {
        foundation::UserDefaults settings("standard", settingsFile(home));
        settings.setBool(true, "TNRKeptByTheTest");
        settings.synchronize();
    }
    const std::string config = home + "/config";
    const std::vector<std::string> stale = {config + "/.defaults.plist.Ab3dE9",
                                            config + "/.defaults.plist.x7Q2kz"};
    const std::string other = config + "/.window-size.Ab3dE9";
    for (const auto& file : stale) std::ofstream(file) << "<plist><dict><key>half";
    std::ofstream(other) << "not the settings'";

    testsupport::ProgramUnderTest program(keptDataOptions(home));
    TESTSUPPORT_START_PROGRAM(program);
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return !fs::exists(stale[0]) && !fs::exists(stale[1]); }, 30))
        << program.output();
    EXPECT_TRUE(fs::exists(other));
    ASSERT_EQ(program.stop(), 0) << program.output();
    EXPECT_TRUE(foundation::UserDefaults("standard", settingsFile(home))
                    .boolForKey("TNRKeptByTheTest"));
}

// Club logos an earlier version kept in the settings (bytes under their web address) leave the
// settings at the start and are in the image cache after it.
TEST(KeptDataProgramTest, ClubLogosKeptInTheSettingsMoveToTheImageCache) {
    // A 1x1 PNG.
    static const unsigned char kPNG[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
        0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
        0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const std::vector<std::string> logos = {"https://cdn.example/club-a.png",
                                            "https://cdn.example/club-b.png"};
    testsupport::TempDir dir;
    const std::string home = dir.file("home");
    {
        foundation::UserDefaults settings("standard", settingsFile(home));
        for (const auto& url : logos)
            settings.setObject(foundation::Value(foundation::Data(std::begin(kPNG), std::end(kPNG))),
                               url);
        settings.setBool(true, "TNRKeptByTheTest");
        settings.synchronize();
    }
    const std::string cache = home + "/cache/FootballLogos";
    auto cached = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    };
    testsupport::ProgramUnderTest program(keptDataOptions(home));
    TESTSUPPORT_START_PROGRAM(program);
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            foundation::UserDefaults settings("standard", settingsFile(home));
            for (const auto& url : logos)
                if (!settings.objectForKey(url).isNull()) return false;
            return cached() == logos.size();
        },
        30))
        << cached() << " logos in the cache\n"
        << program.output();
    ASSERT_EQ(program.stop(), 0) << program.output();
    EXPECT_TRUE(foundation::UserDefaults("standard", settingsFile(home))
                    .boolForKey("TNRKeptByTheTest"));
}

}  // namespace
