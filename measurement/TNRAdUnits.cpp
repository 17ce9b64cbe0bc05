/*
 * Chooses a banner's unit name and size from its placement and the space available, and builds the
 * ad path and content address that go with it. bannerUnit() sends page placements to pageSlot(),
 * which always yields a unit, and player placements to fullscreenSlot(), which may yield none. A
 * chosen unit then goes through bannerPath() to get its account prefix and, if switched on, its
 * test suffix.
 */
#include "measurement/TNRAdUnits.h"

#include "backend/RadioRestAPI.h"
#include "foundation/UserDefaults.h"

namespace tunora {

namespace {
constexpr double kLeaderboardWidth = 728, kLeaderboardHeight = 90;
constexpr double kSmallWidth = 320, kSmallHeight = 50;

TNRBannerUnit leaderboard(std::string name) {
    return {std::move(name), kLeaderboardWidth, kLeaderboardHeight};
}
TNRBannerUnit rectangle(std::string name) { return {std::move(name), 300, 250}; }
TNRBannerUnit small(std::string name) { return {std::move(name), kSmallWidth, kSmallHeight}; }

// Page slots: leaderboard when the page is wider than it, else the fallback.
std::optional<TNRBannerUnit> pageSlot(double viewWidth, const std::string& base,
                                      const std::string& fallbackSuffix, bool belowFold) {
    const std::string fold = belowFold ? "_BTF" : "";
    // The comparison is strict, so a page exactly 728 wide still gets the fallback. Search at 390
    // gives "KEL_iOS_Display_Search_MREC"; at 768 it gives "KEL_iOS_Display_Search_LB".
    if (viewWidth > kLeaderboardWidth) return leaderboard(base + "_LB" + fold);
    // Any suffix other than "_LB_SMALL" ends up as the rectangle below.
    if (fallbackSuffix == "_LB_SMALL") return small(base + "_LB_SMALL" + fold);
    return rectangle(base + "_MREC" + fold);
}

// The full-screen player: a podcast needs 40 points more height than a station.
std::optional<TNRBannerUnit> fullscreenSlot(const std::string& base, double extraHeight,
                                            double viewWidth, double containerWidth,
                                            double containerHeight) {
    // The width tested here is the page's, while the small banner below is tested against the
    // container's. With 40 extra points a podcast needs a container higher than 130 for the
    // leaderboard and higher than 90 for the small banner.
    if (viewWidth > kLeaderboardWidth && containerHeight > kLeaderboardHeight + extraHeight)
        return leaderboard(base + "_LB");
    // Also tried on a wide page whose container is too low for the leaderboard. A container 400
    // wide and 90 high takes it for a station (90 > 50) but not for a podcast (90 is not above
    // 90).
    if (containerWidth > kSmallWidth && containerHeight > kSmallHeight + extraHeight)
        return small(base + "_LB_SMALL");
    return std::nullopt;
}
}  // namespace

std::optional<TNRBannerUnit> TNRAdUnits::bannerUnit(TNRBannerPlacement placement,
                                                    double viewWidth, double containerWidth,
                                                    double containerHeight) {
    const std::string display = "KEL_iOS_Display_";
    switch (placement) {
    case TNRBannerPlacement::DiscoverRadio:
        return pageSlot(viewWidth, display + "Discover_Radio", "_MREC", false);
    case TNRBannerPlacement::DiscoverRadioBelowFold:
        return pageSlot(viewWidth, display + "Discover_Radio", "_MREC", true);
    case TNRBannerPlacement::DiscoverPodcast:
        return pageSlot(viewWidth, display + "Discover_Podcast", "_MREC", false);
    case TNRBannerPlacement::MyRadio:
        return pageSlot(viewWidth, display + "MyRadio", "_MREC", false);
    case TNRBannerPlacement::Search:
        return pageSlot(viewWidth, display + "Search", "_MREC", false);
    case TNRBannerPlacement::StationDetail:
        return pageSlot(viewWidth, display + "Station_Detail", "_MREC", false);
    case TNRBannerPlacement::StationDetailBelowFold:
        return pageSlot(viewWidth, display + "Station_Detail", "_LB_SMALL", true);
    case TNRBannerPlacement::PodcastDetail:
        return pageSlot(viewWidth, display + "Podcast_Detail", "_MREC", false);
    case TNRBannerPlacement::EpisodeDetail:
        return pageSlot(viewWidth, display + "Episoden_Detail", "_MREC", false);
    case TNRBannerPlacement::FullscreenStation:
        return fullscreenSlot(display + "Fullscreen_Station", 0, viewWidth, containerWidth,
                              containerHeight);
    case TNRBannerPlacement::FullscreenPodcast:
        return fullscreenSlot(display + "Fullscreen_Podcast", 40, viewWidth, containerWidth,
                              containerHeight);
    }
    // Reached only by a value that is none of the enumerators; without a default label, compilers
    // can still warn about a placement missing above.
    return std::nullopt;
}

std::string TNRAdUnits::path(std::string_view unitName) {
    return "/" + RadioRestAPI::adNetworkAccountCode() + "/" + std::string(unitName);
}

std::string TNRAdUnits::bannerPath(const TNRBannerUnit& unit) {
    std::string p = path(unit.name);
    if (foundation::UserDefaults::standardUserDefaults().boolForKey("TNRUseTestTags"))
        p += "_TEST";
    return p;
}

std::string TNRAdUnits::contentURL(std::string_view baseWebURL, bool podcast,
                                   std::string_view subdomain) {
    // Besides giving the empty result, this guards url.back() below, which is undefined on an
    // empty string.
    if (subdomain.empty() || baseWebURL.empty()) return {};
    std::string url(baseWebURL);
    // Adds the slash only when the base lacks one, so both spellings give the same address.
    if (url.back() != '/') url += '/';
    return url + (podcast ? "p/" : "s/") + std::string(subdomain);
}

}  // namespace tunora
