// What the real program keeps of an earlier run's data folder at its start: the favourites
// the settings keep, when the store file is gone or empty, and nothing of a settings write
// that a kill interrupted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

}  // namespace
