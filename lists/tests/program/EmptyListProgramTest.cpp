// The real program against the development backend: My stuff open for a listener without
// favourites for ten minutes, then a favourite arrives from another device: its list asks
// for the station's title once, not once for every check it made while it was empty.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "foundation/KeyValueCloudStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;
using SteadyClock = std::chrono::steady_clock;

constexpr double kMinutes = 10;

constexpr const char* kFavourite = "radio-abendwind";
constexpr const char* kCallToAction = "MyRadioVC.discoverRadioContainer";
constexpr const char* kFavourites = "MyRadioVC.favoriteStationsContainer";

bool tapTab(testsupport::ProgramUnderTest& program, const std::string& title) {
    std::optional<testsupport::ViewInfo> tab;
    if (!program.waitUntil([&](const Views& views) {
            for (const auto& v : views)
                if (v.className == "TabBarButton" && v.label == title) tab = v;
            return tab.has_value();
        }))
        return false;
    return program.tap(*tab);
}

// The list polls title requests carry their stations as "stationIds".
std::size_t titleRequests(testsupport::ProgramUnderTest& program, long long afterSequence = -1) {
    std::size_t n = 0;
    const auto log = program.requestLog();
    for (std::size_t i = 0; i < log.count(); ++i)
        if (log[i]["sequence"].integerValue() > afterSequence &&
            log[i]["target"].string().find("now-playing?stationIds=") != std::string::npos)
            ++n;
    return n;
}

long long lastSequence(testsupport::ProgramUnderTest& program) {
    const auto log = program.requestLog();
    return log.count() ? log[log.count() - 1]["sequence"].integerValue() : -1;
}

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST(EmptyListProgramTest, TenMinutesWithoutFavouritesThenOneBringsOneTitleRequest) {
    testsupport::TempDir dir;
    const std::string home = dir.file("home");
    const std::string cloud = dir.file("cloud");
    {
        // The listener syncs favourites between devices.
        foundation::UserDefaults settings("standard", home + "/config/defaults.plist");
        settings.setBool(true, "TNRiCloudSync");
        settings.synchronize();
    }
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.home = home;
    options.env = {"TUNORA_CLOUD_DIR=" + cloud};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(tapTab(program, "My Stuff"));
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) { return testsupport::visible(views, kCallToAction).has_value(); },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    const long long start = lastSequence(program);

    // Ten minutes of the page: nothing to ask titles for.
    const auto opened = SteadyClock::now();
    testsupport::waitFor(
        [&] { return titleRequests(program, start) > 0 || secondsSince(opened) >= kMinutes * 60; },
        kMinutes * 60 + 60);
    EXPECT_EQ(titleRequests(program, start), 0u) << "a list without rows asked for titles";
    ASSERT_GE(secondsSince(opened), kMinutes * 60);

    // Another tab and back: the list's poll starts again 2 s after its activation, and its
    // next timed poll is 30 s after that.
    ASSERT_TRUE(tapTab(program, "Podcasts"));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(tapTab(program, "My Stuff"));
    const auto back = SteadyClock::now();
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) { return testsupport::visible(views, kCallToAction).has_value(); },
        20));
    const long long before = lastSequence(program);

    // The favourite arrives from another device.
    {
        foundation::KeyValueCloudStore otherDevice(cloud, dir.file("other-device.plist"));
        otherDevice.setObject(foundation::Value(foundation::Array{foundation::Value(kFavourite)}),
                              "RadioFavoriteSubdomains");
        ASSERT_TRUE(otherDevice.synchronize());
    }
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) { return testsupport::visible(views, kFavourites).has_value(); },
        20))
        << program.output();
    // Watched until shortly before the timer's next poll, 32 s after the return.
    ASSERT_LT(secondsSince(back), 15) << "the favourite came too late to tell the polls apart";
    testsupport::waitFor(
        [&] { return titleRequests(program, before) > 1 || secondsSince(back) >= 28; }, 60);
    EXPECT_EQ(titleRequests(program, before), 1u);
    std::string targets;
    const auto log = program.requestLog();
    for (std::size_t i = 0; i < log.count(); ++i)
        if (log[i]["sequence"].integerValue() > before &&
            log[i]["target"].string().find("now-playing?") != std::string::npos)
            targets += log[i]["target"].string() + "\n";
    EXPECT_NE(targets.find(std::string("stationIds=") + kFavourite), std::string::npos) << targets;
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
