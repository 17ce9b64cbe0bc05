#pragma once
// Which features of the messaging client may run (bits of AirshipFeature). The set
// replaces the previous one; a feature switched off stops its traffic at once.
namespace services {

namespace internal {
class AirshipCore;
}

class PrivacyManager {
public:
    explicit PrivacyManager(internal::AirshipCore& core) : core_(core) {}
    unsigned enabledFeatures() const;
    void setEnabledFeatures(unsigned features);
    bool isEnabled(unsigned feature) const;

private:
    internal::AirshipCore& core_;
};

}  // namespace services
