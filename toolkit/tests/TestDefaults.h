#pragma once
// Points the standard user defaults of the test process at a folder of its own, before
// anything reads them, so parallel test processes never share a defaults file. The folder
// goes when the process exits.
#include <stdlib.h>

#include <string>

#include "testsupport/TempDir.h"

namespace tunora::testing {

inline const std::string& isolatedConfigHome() {
    static const testsupport::TempDir dir;
    static const bool set = ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1) == 0;
    (void)set;
    return dir.path();
}

}  // namespace tunora::testing
