/*
 * Keeps one advertising identifier in the stored tracking record and hands it out only while the
 * record's status is Authorized. Reading and replacing both take the tracking record mutex around
 * the whole read, change and write, so neither overwrites the other's update.
 */
#include "services/IdentifierManager.h"

#include "foundation/UUID.h"
#include "services/CallLog.h"
#include "services/TrackingManager.h"
#include "services/internal/TrackingRecord.h"

namespace services {

IdentifierManager& IdentifierManager::sharedManager() {
    static IdentifierManager* manager = new IdentifierManager;
    return *manager;
}

std::string IdentifierManager::advertisingIdentifier() const {
    std::lock_guard lock(internal::trackingRecordMutex());
    foundation::Value record = internal::readTrackingRecord();
    if (internal::trackingStatusOf(record) != TrackingAuthorizationStatus::Authorized)
        return ZeroIdentifier;
    const auto& id = record["advertisingIdentifier"];
    // A stored text that does not parse as a UUID counts as absent, so a new identifier is made
    // and written back before it is returned; later calls then give the same one.
    if (id.isString() && foundation::UUID::fromString(id.string())) return id.string();
    // First use: the system makes one for this installation.
    const std::string fresh = foundation::UUID().UUIDString();
    record.set("advertisingIdentifier", fresh);
    internal::writeTrackingRecord(record);
    return fresh;
}

bool IdentifierManager::setAdvertisingIdentifier(const std::string& identifier) {
    auto uuid = foundation::UUID::fromString(identifier);
    if (!uuid) return false;
    {
        std::lock_guard lock(internal::trackingRecordMutex());
        foundation::Value record = internal::readTrackingRecord();
        record.set("advertisingIdentifier", uuid->UUIDString());
        internal::writeTrackingRecord(record);
    }
    // Recorded after the inner block has released the record mutex, with the identifier in
    // redacted form.
    TrackingManager::callLog().record(
        "setAdvertisingIdentifier",
        foundation::Value::dictionary({{"identifier", redactedIdentifier(identifier)}}));
    return true;
}

}  // namespace services
