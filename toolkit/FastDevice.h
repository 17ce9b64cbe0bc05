#pragma once
// Whether the device counts as fast, from its model identifier. A minimal stand-in for the
// toolkit's device class: once that class exists, callers move to it and this goes.
#include <string>
#include <string_view>

namespace tunora::FastDevice {

// The model identifier: the user-defaults setting "TNRDeviceModel" when set, else the
// machine name of the system ("x86_64", "aarch64").
std::string deviceName();
// The rule by identifier: "x86_64" (the desktop build, in a window wider than 320 pt) is
// fast; a tablet ("iPad7,5") when its major number is above 6; any other model when its
// identifier is longer than 9 characters.
bool isFast(std::string_view identifier);
// isFast of deviceName, decided on the first call and kept for the run.
bool isFastDevice();
// Forgets the kept answer, so that a test can change the model.
void resetForTesting();

}  // namespace tunora::FastDevice
