#pragma once
// Coarse judgements about the device (the device category "TNRDeviceModel"): the size class
// of the phone screen, which picks font sizes, and whether the device counts as fast, which
// picks page sizes and how often lists redraw.
#include <functional>
#include <string>

namespace tunora::TNRDeviceModel {

// The main screen's bounds height is above 735 pt (large phones and tablets).
bool isIphone6Plus();
// The main screen's bounds height is above 666 pt and below 736 pt.
bool isIphone6();

// The hardware model identifier ("iPhone10,1", "x86_64" ...): the user default
// "TNRDeviceModel" when set, else the machine's own.
std::string deviceName();
// `isFast`, decided on the first call and kept for the life of the process.
bool isFastDevice();
// Simulators (x86_64): screen wider than 320 pt; tablets: major model number above 6;
// phones: an identifier longer than 9 characters.
bool isFast();

// Where the model identifier comes from: the platform's device facts unless a test gives
// its own model.
void setDeviceNameSourceForTesting(std::function<std::string()> source);
// Forgets the kept `isFastDevice` answer (tests only).
void resetFastDeviceForTesting();

}  // namespace tunora::TNRDeviceModel
