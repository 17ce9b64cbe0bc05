#pragma once
// The suggestions file (dataHome()/suggestions.plist): donations, the upcoming-media list
// with its prediction modes, and the current user activity.
#include <functional>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "services/PlayMediaIntent.h"

namespace services::internal {

foundation::Value loadSuggestions();
// Runs `change` on the file's contents and writes them back (one writer at a time).
foundation::Status changeSuggestions(const std::function<void(foundation::Value&)>& change);

foundation::Value encodeIntent(const PlayMediaIntent& intent);
PlayMediaIntent decodeIntent(const foundation::Value& v);

}  // namespace services::internal
