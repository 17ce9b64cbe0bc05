#pragma once
// Whether casting is possible, with the values callers compare (0 = no devices).
namespace services {

enum class CastState : int { NoDevicesAvailable = 0, NotConnected = 1, Connecting = 2, Connected = 3 };

// Posted on the default centre, on the main loop, with the cast context as object.
constexpr const char* CastStateDidChangeNotification = "CastStateDidChangeNotification";

}  // namespace services
