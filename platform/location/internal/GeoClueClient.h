#pragma once
// A GeoClue client on a bus: asks the manager for a client object, configures and starts it,
// and reports each new location on the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "location/Location.h"

namespace location::internal {

class GeoClueClient : public std::enable_shared_from_this<GeoClueClient> {
public:
    using Callback = std::function<void(const Location&)>;
    enum class StartError { None, Unavailable, AccessDenied };

    // `busAddress` empty: the system bus. nullptr (with *error) when GeoClue is not there or
    // refuses to start.
    static std::shared_ptr<GeoClueClient> start(const std::string& busAddress,
                                                const std::string& desktopId,
                                                std::uint32_t accuracyLevel,
                                                std::uint32_t distanceThreshold,
                                                Callback onLocation, StartError* error);
    ~GeoClueClient();

    // GeoClue's accuracy levels for a desired accuracy in metres.
    static std::uint32_t accuracyLevelFor(double metres);

    struct Impl;
    explicit GeoClueClient(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace location::internal
