#pragma once
// The system's tracking record, shared by the authorisation and the advertising identifier:
// {"status": 0..3, "advertisingIdentifier": UUID} in one file. Hold the mutex around reads
// and writes.
#include <mutex>
#include <string>

#include "foundation/Value.h"
#include "services/TrackingManager.h"

namespace services::internal {

std::mutex& trackingRecordMutex();
// Empty means <config home>/system/tracking.json.
void setTrackingRecordPath(std::string path);
// Anything unreadable is the record of a fresh system.
foundation::Value readTrackingRecord();
void writeTrackingRecord(const foundation::Value& record);
TrackingAuthorizationStatus trackingStatusOf(const foundation::Value& record);

}  // namespace services::internal
