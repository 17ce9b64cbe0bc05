#pragma once
// The ad units of the display banners: which unit and size a screen's slot asks for at its
// current size, the unit's path under the ad-network account, and the content address the
// detail pages add to their requests.
#include <optional>
#include <string>
#include <string_view>

namespace tunora {

enum class TNRBannerPlacement {
    DiscoverRadio,
    DiscoverRadioBelowFold,
    DiscoverPodcast,
    MyRadio,
    Search,
    StationDetail,
    StationDetailBelowFold,
    PodcastDetail,
    EpisodeDetail,
    FullscreenStation,
    FullscreenPodcast,
};

struct TNRBannerUnit {
    std::string name;  // e.g. "KEL_iOS_Display_Search_MREC"
    double width = 0, height = 0;
};

class TNRAdUnits {
public:
    // The unit of a slot. Page slots compare the page view's width with the leaderboard's;
    // the full-screen player also needs room in its ad container, and gets no banner at all
    // when even the small banner does not fit.
    static std::optional<TNRBannerUnit> bannerUnit(TNRBannerPlacement placement, double viewWidth,
                                                   double containerWidth = 0,
                                                   double containerHeight = 0);
    // "/" + account code + "/" + name.
    static std::string path(std::string_view unitName);
    // The path a banner is loaded with: "_TEST" appended while the test-tag switch is on
    // (read at every load, on any device).
    static std::string bannerPath(const TNRBannerUnit& unit);
    // The detail pages' content address: the brand's web address + "s/" (station) or "p/"
    // (podcast) + subdomain; empty without a subdomain.
    static std::string contentURL(std::string_view baseWebURL, bool podcast,
                                  std::string_view subdomain);
};

}  // namespace tunora
