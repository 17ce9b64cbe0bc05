// A favourite kept over a quit: a station's page opened from its link, its heart touched;
// the program quits and starts again on the same data folder, and My stuff's radio page
// lists the station among the favourites.
#include "Journey.h"

namespace {

using namespace e2e;

constexpr const char* kFavourites = "MyRadioVC.favoriteStationsContainer";

// A visible label inside the visible view `container`.
bool labelIn(const Views& views, const std::string& container, const std::string& label) {
    auto box = byIdentifier(views, container);
    return box && visible(views, [&](const ViewInfo& v) {
               return v.label == label && v.midY() >= box->y && v.midY() <= box->y + box->height &&
                      v.midX() >= box->x && v.midX() <= box->x + box->width;
           });
}

constexpr const char* kLayoutConflict = "Unable to simultaneously satisfy constraints";

bool favourite(const Views& views) {
    auto heart = byIdentifier(views, "StationDetailsVC.favBtn");
    return heart && heart->hasTraits(1ull << 3);  // UIAccessibilityTraitSelected
}

TEST(FavouriteJourneyTest, AStationMadeAFavouriteIsInMyStuffAfterAQuit) {
    testsupport::ProgramUnderTest first(options({"https://www.tunora.de/s/radio-abendwind"}));
    TESTSUPPORT_START_PROGRAM(first);
    // The page may still fill in from the backend and lay itself out again: the heart is
    // touched once it holds still, and again if that touch went to the page before.
    bool made = false;
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
        auto heart = first.waitUntilSettled(
            [](const Views& views) { return byIdentifier(views, "StationDetailsVC.favBtn"); });
        ASSERT_TRUE(heart) << first.output();
        if (heart->hasTraits(1ull << 3)) break;
        ASSERT_TRUE(first.tap(*heart));
        made = first.waitUntil(favourite, 10);
    }
    ASSERT_TRUE(made || favourite(first.views())) << first.output();
    shoot(first, "favourite-station-page");
    ASSERT_TRUE(waitFor(
        [&] { return first.storeQuery("SELECT count(*) FROM User_favoriteStations") == 1; }, 30))
        << "the favourite is in the store file";
    ASSERT_EQ(first.stop(), 0) << first.output();
    // The station page and My Stuff lay out without a constraint fighting another.
    EXPECT_EQ(first.output().find(kLayoutConflict), std::string::npos) << first.output();

    testsupport::ProgramUnderTest again(afterQuit(first));
    TESTSUPPORT_START_PROGRAM(again);
    ASSERT_TRUE(tapTab(again, "My Stuff")) << again.output();
    EXPECT_TRUE(again.waitUntil(
        [](const Views& views) {
            return labelIn(views, kFavourites, "Radio Abendwind") &&
                   !byIdentifier(views, "MyRadioVC.discoverRadioContainer");
        },
        60))
        << again.output();
    shoot(again, "favourite-mystuff-after-quit");
    EXPECT_EQ(again.stop(), 0) << again.output();
    EXPECT_EQ(again.output().find(kLayoutConflict), std::string::npos) << again.output();
}

}  // namespace
