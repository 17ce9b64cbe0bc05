/*
 * Converts a consent decision to and from the Value form it is stored in. toValue and fromValue
 * must agree on key names and shapes, and both walk the four consent-mode statuses by index
 * through kModeKeys and modeField. Reading is strict about grants and categories but falls back to
 * defaults for the other fields.
 */
#include "services/ConsentUserData.h"

#include "foundation/JSON.h"

namespace services {

namespace {
// The order must match the switch in modeField: index 1 is "ad_storage" here and adStorage there.
// A mismatch would swap statuses without any error.
const char* kModeKeys[] = {"analytics_storage", "ad_storage", "ad_user_data", "ad_personalization"};

// The pointer leads into m, so it is valid only while m lives. Index 3 is handled by default.
std::optional<ConsentModeStatus>* modeField(GoogleConsentMode& m, int i) {
    switch (i) {
        case 0:
            return &m.analyticsStorage;
        case 1:
            return &m.adStorage;
        case 2:
            return &m.adUserData;
        default:
            return &m.adPersonalization;
    }
}
}  // namespace

foundation::Value GDPRConsent::toValue() const {
    foundation::Value grants = foundation::Value::dictionary();
    for (const auto& [id, g] : vendorGrants)
        grants.set(id, foundation::Value::dictionary({{"granted", g.granted}}));
    foundation::Value categories = foundation::Value::array();
    for (const auto& c : acceptedCategories) categories.append(c);
    foundation::Value mode = foundation::Value::dictionary();
    // modeField needs a mutable object, hence the copy in this const method. A status that is not
    // set gets no key, so it reads back as not set; a denied ad storage is written as
    // "ad_storage": 1.
    GoogleConsentMode copy = googleConsentMode;
    for (int i = 0; i < 4; ++i)
        if (auto* f = modeField(copy, i); *f) mode.set(kModeKeys[i], static_cast<int>(**f));
    return foundation::Value::dictionary({{"uuid", uuid},
                                          {"applies", applies},
                                          {"vendorGrants", grants},
                                          {"acceptedCategories", categories},
                                          {"googleConsentMode", mode}});
}

// A stored record read back defensively: anything of the wrong shape makes it unusable,
// which counts as no decision.
std::optional<GDPRConsent> GDPRConsent::fromValue(const foundation::Value& v) {
    if (!v.isDictionary() || !v["vendorGrants"].isDictionary() ||
        !v["acceptedCategories"].isArray())
        return std::nullopt;
    GDPRConsent c;
    c.uuid = v["uuid"].isString() ? v["uuid"].string().str() : "";
    // Only a stored false switches this off; a missing or non-boolean value counts as true.
    c.applies = !v["applies"].isBool() || v["applies"].boolValue();
    for (const auto& [id, g] : v["vendorGrants"].dictionaryValue()) {
        // One malformed grant rejects the whole record, so a partly read decision is never
        // returned.
        if (!g.isDictionary() || !g["granted"].isBool()) return std::nullopt;
        c.vendorGrants[id] = VendorGrant{g["granted"].boolValue()};
    }
    for (const auto& cat : v["acceptedCategories"].arrayValue()) {
        if (!cat.isString()) return std::nullopt;
        c.acceptedCategories.push_back(cat.string());
    }
    const auto& mode = v["googleConsentMode"];
    for (int i = 0; i < 4; ++i) {
        const auto& s = mode[kModeKeys[i]];
        // Other numbers, such as 2, leave the status unset instead of being cast to a value the
        // enum does not name.
        if (s.isInteger() && (s.integerValue() == 0 || s.integerValue() == 1))
            *modeField(c.googleConsentMode, i) = static_cast<ConsentModeStatus>(s.integerValue());
    }
    return c;
}

std::string ConsentUserData::description() const {
    if (!gdpr) return "<no consent>";
    foundation::Value v = gdpr->toValue();
    // The uuid is taken out of this text form, while toValue still carries it for storage.
    v.remove("uuid");
    return foundation::json::write(v);
}

}  // namespace services
