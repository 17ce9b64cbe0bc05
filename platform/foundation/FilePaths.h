#pragma once
// Where data lives, after the XDG base directories. TUNORA_HOME=<dir> puts everything below
// one folder (tests, portable runs): <dir>/data, <dir>/cache, <dir>/config.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"

namespace foundation::paths {

// $XDG_DATA_HOME/tunora (default ~/.local/share/tunora).
std::string dataHome();
// $XDG_CACHE_HOME/tunora (default ~/.cache/tunora).
std::string cachesDirectory();
// $XDG_CONFIG_HOME/tunora (default ~/.config/tunora).
std::string configDirectory();
// dataHome()/Documents: the store, downloaded episodes, legacy files.
std::string documentsDirectory();
// $TMPDIR or /tmp.
std::string temporaryDirectory();
// The shared container of an app group: dataHome()/<groupIdentifier>. The identifier must
// be a plain name (no "/", not "." or ".."); an invalid one gives an empty string.
std::string containerForApplicationGroup(std::string_view groupIdentifier);

// When the file or folder was created (its birth time; the last status change where the
// file system keeps no birth time); nullopt when it does not exist.
std::optional<Date> creationDate(const std::string& path);

// Creates the folder and its parents; true when it exists afterwards.
bool ensureDirectory(const std::string& path);

// A plain file name: not empty, not "." or "..", no "/" and no NUL.
bool isPlainFileName(std::string_view name);

// For tests: a root that overrides TUNORA_HOME and the XDG variables; empty to clear.
void setRootForTesting(std::string root);

}  // namespace foundation::paths
