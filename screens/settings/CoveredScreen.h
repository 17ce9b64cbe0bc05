#pragma once
// The measurement of a modal screen (settings, alarm, sleep timer) over the screen it covers:
// shown, it becomes the hub's screen; leaving, it gives the covered screen and module back.
#include <string>

namespace tunora::CoveredScreen {

// The screen becomes the hub's current one, with an audience view and a screen view.
void logAppeared(const std::string& screen);
// Logs the covered screen again and makes it and its module the hub's current ones; nothing
// when no screen was covered.
void giveBack(const std::string& coveredScreen, const std::string& coveredModule);

}  // namespace tunora::CoveredScreen
