#pragma once
// The remote value "onboarding" decoded once into its record, applied to ready-to-use
// properties with their defaults and mirrored into the standard user defaults, where the
// flow and the launch code read the switches and counts. It also turns the chosen
// interests into the discover lists.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace tunora {

enum class OnboardingScreenType { values, interests, location, notifications };
enum class OnboardingInterestsCluster { music = 0, entertainment = 1, knowledge = 2 };
enum class OnboardingValuesSlideType { home, bus, car, couch };

std::string_view rawValue(OnboardingScreenType type);
std::optional<OnboardingScreenType> screenTypeFromRaw(std::string_view raw);
std::string_view rawValue(OnboardingValuesSlideType type);
std::optional<OnboardingValuesSlideType> slideTypeFromRaw(std::string_view raw);

class OnboardingConfig {
public:
    // User-defaults keys.
    static constexpr const char* kEnabledKey = "TNROnboardingEnabled";
    static constexpr const char* kValuesEnabledKey = "TNROnboardingValuesEnabled";
    static constexpr const char* kInterestsEnabledKey = "TNROnboardingInterestsEnabled";
    static constexpr const char* kLocationEnabledKey = "TNROnboardingLocationEnabled";
    static constexpr const char* kNotificationsEnabledKey = "TNROnboardingNotificationsEnabled";
    static constexpr const char* kMinSelectCountKey = "TNROnboardingInterestsMinSelectCount";
    static constexpr const char* kMaxSelectCountKey = "TNROnboardingInterestsMaxSelectCount";
    static constexpr const char* kMinRadioListsKey = "TNRMinRadioDiscoverLists";
    static constexpr const char* kMinPodcastListsKey = "TNRMinPodcastDiscoverLists";
    static constexpr const char* kInterestTagsDataKey = "TNROnboardingInterestTagsData";
    static constexpr const char* kSelectedInterestsKey = "TNRSelectedInterestsIds";
    static constexpr const char* kEmptyInterestId = "empty_interst_id";
    static constexpr const char* kStationsAreSearchResultsKey =
        "TNRDynamicGroupStationRecommendationsAreSearchResults";
    static constexpr const char* kPodcastsAreSearchResultsKey =
        "TNRDynamicGroupPodcastRecommendationsAreSearchResults";
    static constexpr const char* kRemoteKey = "onboarding";

    struct Tag {
        std::string name;
        std::optional<std::string> id;
        std::optional<std::vector<std::string>> categories, cities, countries, genres, languages,
            topics;
        std::optional<OnboardingInterestsCluster> cluster;
        foundation::Value encoded() const;
        bool operator==(const Tag&) const = default;
    };
    struct ValueSlide {
        std::optional<OnboardingValuesSlideType> id;
        std::optional<std::string> description;
    };
    struct ScreenStruct {
        OnboardingScreenType id = OnboardingScreenType::values;
        std::optional<long long> minSelectCount, maxSelectCount, minStationDiscoverLists,
            minPodcastDiscoverLists;
        std::optional<std::string> headline, description, cta, skip;
        std::optional<bool> enabled;
        std::optional<std::vector<Tag>> tags;
        std::optional<std::vector<std::string>> tagClusterNames;
        std::optional<long long> pagingIntervalSeconds;
        std::optional<std::vector<ValueSlide>> slides;
    };
    struct OnboardingStruct {
        bool enabled = false;
        std::optional<std::vector<ScreenStruct>> screens;
        // The first entry of that screen, or none.
        const ScreenStruct* screen(OnboardingScreenType type) const;
    };

    // All or nothing: none when any rule of the format is broken.
    static std::optional<OnboardingStruct> decode(const foundation::Value& json);
    static std::optional<Tag> decodeTag(const foundation::Value& json);

    static OnboardingConfig& shared();
    // Replaces the singleton (tests); nullptr gives a fresh one on the next use.
    static void setSharedForTesting(std::shared_ptr<OnboardingConfig> instance);

    OnboardingConfig();
    virtual ~OnboardingConfig();
    OnboardingConfig(const OnboardingConfig&) = delete;
    OnboardingConfig& operator=(const OnboardingConfig&) = delete;

    // Applies the record to the properties and the user-defaults keys (main thread).
    void saveOnboardingConfig();
    // The decoded value: decoded once, by the first reader, whatever its thread.
    const OnboardingStruct& onboardingStruct();
    // The first entry of "screens" in the current remote value with that id; null when none.
    foundation::Value screenConfigForScreenName(std::string_view name) const;
    bool screenEnabledForScreenName(std::string_view name) const;
    // Rebuilds the station and podcast discover lists from the chosen rows (main thread).
    void updateDiscoverListsWithSelectedTagRows(const std::set<long long>& rows);

    // --- properties ---
    bool onboardingEnabled = false;
    std::vector<Tag> interestTags;
    long long minSelectCount = 5;
    long long maxSelectCount = 5;
    long long minPodcastDiscoverLists = 3;
    long long minRadioDiscoverLists = 3;
    std::string valuesScreenHeadline, valuesScreenDescription, valuesScreenCta;
    std::optional<long long> valuesPagingIntervalSeconds;
    std::optional<std::vector<ValueSlide>> valuesSlides;
    std::string interestScreenHeadline, interestScreenDescription, interestScreenCta,
        interestScreenSkip;
    std::string locationScreenHeadline, locationScreenDescription, locationScreenCta,
        locationScreenSkip;
    std::string notificationsScreenHeadline, notificationsScreenDescription, notificationsScreenCta,
        notificationsScreenSkip;

    // How often the value has been decoded (tests: once per object).
    int decodeCount() const { return decodeCount_; }
    // The lists handed to the catalogue store by the last update (tests, diagnostics).
    const foundation::Value& lastStationLists() const { return lastStations_; }
    const foundation::Value& lastPodcastLists() const { return lastPodcasts_; }
    // Whether a save of the lists has not landed yet.
    bool isSavingDiscoverLists() const { return saving_ || waiting_.has_value(); }

protected:
    // Hands both lists to the catalogue store; saves run one after another, the newest
    // waiting lists replacing older waiting ones. Virtual for tests.
    virtual void saveDiscoverLists(foundation::Value stations, foundation::Value podcasts);

private:
    void saveFinished();

    std::once_flag decoded_;
    OnboardingStruct record_;
    int decodeCount_ = 0;
    foundation::Value lastStations_, lastPodcasts_;
    bool saving_ = false;
    std::optional<std::pair<foundation::Value, foundation::Value>> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tunora
