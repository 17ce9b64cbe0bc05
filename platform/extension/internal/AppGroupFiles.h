#pragma once
// Where the application and the widget process meet in the app-group folder.
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace extension::internal {

constexpr const char* kApplicationGroup = "group.tunora.shared";

std::string groupContainer();
// Reload signals, the configured widgets and the rendered widgets.
std::string widgetsDirectory();
// The live activities and their rendered presentations.
std::string activitiesDirectory();

// Writes to a temporary file beside `path` and renames it over, so the other process sees
// the old or the new file, never half of one.
foundation::Status writeFileAtomically(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);

}  // namespace extension::internal
