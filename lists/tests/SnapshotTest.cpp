// What the modules look like, light and dark, compared with reviewed references.
#include "../../toolkit/tests/SnapshotCompare.h"
#include "ListTestSupport.h"
#include "foundation/UserDefaults.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Image.h"
#include "ui/Renderer.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

class SnapshotTest : public ListTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ListTest::SetUp();
        ui::Image::setResourceDirectories({std::string(TUNORA_RESOURCES_DIR) + "/images"});
        for (const char* key :
             {"SelectedSearchFilterLanguages", "SelectedSearchFilterTimeRow", "LocalCity"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
    bool dark() const { return GetParam(); }

    // Stations with coloured logos (every third without one: the default logo shows).
    std::vector<store::ManagedObjectPtr> namedStations(int n) {
        static const char* names[] = {
            "Welle Nordstern",    "Radio Abendwind", "Kanalwelle Classic Rock", "Radio Spreeblick",
            "Welle Westend Hits", "Radio Ostwind",   "Stadtpuls Chillout",      "Radio Bergland"};
        std::vector<store::ManagedObjectPtr> out;
        for (int i = 0; i < n; ++i) {
            auto s = station("snap-" + std::to_string(i), names[i % 8]);
            if (i % 3 != 2) {
                auto png =
                    UIImageRadio::tnr_imageWithColor(
                        ui::Color::rgb255(40 + 30 * i % 200, 90 + 20 * i % 150, 160), {50, 50})
                        ->pngData();
                s->setValueForKey("logo100x100Data", Value(png.value()));
            }
            out.push_back(s);
        }
        return out;
    }

    // Shows the module (in a navigation controller for long versions, alone in a frame of
    // its content height otherwise) and compares the window with the reference.
    void expectLooks(const std::shared_ptr<PlayableTableVC>& module, const std::string& name,
                     double height = 844) {
        window = ui::Window::create({0, 0, 390, height});
        window->setOverrideUserInterfaceStyle(dark() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
        show(module);
        settle(2);
        window->layoutIfNeeded();
        testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1),
                                        name + (dark() ? "_dark" : "_light"));
    }
};

TEST_P(SnapshotTest, AShortModuleWithHeader) {
    auto module = stationList(namedStations(5));
    module->setIsLongVersion(false);
    module->setListName("Top stations");
    module->setFetchLimit(3);
    module->setShowIndices(true);
    expectLooks(module, "short_module", 360);
}

TEST_P(SnapshotTest, LoadingPlaceholders) {
    auto module = stationList({});
    module->setIsLongVersion(false);
    module->setListName("Local stations");
    module->setFetchLimit(4);
    module->setShowLoadingStateIfNeeded(true);
    expectLooks(module, "loading_placeholders", 420);
}

TEST_P(SnapshotTest, ASearchWithoutResults) {
    auto module = PlayableTableVC::instantiate();
    module->setModuleListType(22);
    module->setIsLongVersion(true);
    module->setShowLoadingStateIfNeeded(true);
    module->setFetchLimit(5000);
    module->setSearchTerm("zzyzx");
    module->setSearchSegment("station");
    module->setPlayableElements(PlayableElements(std::vector<store::ManagedObjectPtr>{}));
    expectLooks(module, "search_no_results", 400);
}

TEST_P(SnapshotTest, TheLongSearchPageWithItsFilterButton) {
    for (bool filtered : {false, true}) {
        auto& d = foundation::UserDefaults::standardUserDefaults();
        if (filtered) {
            d.setObject(Value::array({Value("de"), Value("en")}), "SelectedSearchFilterLanguages");
            d.setObject(Value(2), "SelectedSearchFilterTimeRow");
        }
        auto module = PlayableTableVC::instantiate();
        module->setModuleListType(22);
        module->setModuleContentType(2);
        module->setIsLongVersion(true);
        module->setFetchLimit(5000);
        module->setSearchSegment("podcast");
        module->setSearchTerm("welle");
        module->setTotalCount(4);
        std::vector<store::ManagedObjectPtr> podcasts;
        for (int i = 0; i < 4; ++i)
            podcasts.push_back(station("pod-" + std::to_string(i) + (filtered ? "f" : ""),
                                       "Podcast der Welle " + std::to_string(i + 1), true));
        module->setPlayableElements(PlayableElements(podcasts));
        expectLooks(module, filtered ? "search_page_filtered" : "search_page", 480);
        window->setRootViewController(nullptr);
        nav.reset();
        settle();
    }
}

TEST_P(SnapshotTest, ACarouselLoadingAndFilled) {
    auto loading = stationList({});
    loading->setIsCarousel(true);
    loading->setIsLongVersion(false);
    loading->setListName("Recommended");
    loading->setFetchLimit(8);
    loading->setShowLoadingStateIfNeeded(true);
    expectLooks(loading, "carousel_loading", 240);
    window->setRootViewController(nullptr);
    nav.reset();
    settle();

    auto filled = stationList(namedStations(6));
    filled->setIsCarousel(true);
    filled->setIsLongVersion(false);
    filled->setListName("Recommended");
    filled->setFetchLimit(8);
    expectLooks(filled, "carousel_filled", 240);
}

TEST_P(SnapshotTest, TheFootballListWithMatchDaySections) {
    const double day = 86400, base = 788918400;  // 1 January 2026, UTC
    const char* teams[] = {"Kanalstadt – Bergdorf", "Nordhafen – Elbtal", "Westend – Ostwind",
                           "Rheinfeuer – Mainfunk"};
    for (int i = 0; i < 4; ++i) {
        auto m = station("match-" + std::to_string(i), teams[i]);
        m->setValueForKey("isBundesliga", Value(true));
        m->setValueForKey("matchId", Value(i));
        m->setValueForKey("matchPlayDay", Value(12));
        m->setValueForKey("matchStartDate",
                          Value(foundation::Date::fromTimeIntervalSinceReferenceDate(
                              base + (i < 3 ? 14 * 3600 + i * 60 : day + 16 * 3600))));
    }
    save();
    auto module = PlayableTableVC::instantiate();
    module->setIsLongVersion(true);
    module->setListName("1. Bundesliga");
    module->setFetchEntityName("Station");
    module->setFetchPredicate(
        store::Predicate::predicateWithFormat("isBundesliga = %@", {Value(true)}));
    module->setSortDescriptors(
        {store::SortDescriptor("matchStartDate", true), store::SortDescriptor("matchId", true)});
    module->setIsBundesliga(true);
    module->setFetchLimit(10000);
    module->setModuleContentType(1);
    module->setModuleListType(31);
    module->setSystemName("Bundesliga");
    expectLooks(module, "football_match_days", 520);
}

INSTANTIATE_TEST_SUITE_P(Appearance, SnapshotTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::liststest
