#pragma once
// The messaging client's features, which the privacy manager enables from consent.
namespace services {

enum AirshipFeature : unsigned {
    AirshipFeatureNone = 0,
    AirshipFeatureInAppAutomation = 1,
    AirshipFeatureMessageCenter = 2,
    AirshipFeaturePush = 4,
    AirshipFeatureAnalytics = 16,
    AirshipFeatureTagsAndAttributes = 32,
    AirshipFeatureContacts = 64,
    AirshipFeatureAll = 119,
};

}  // namespace services
