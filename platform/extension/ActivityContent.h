#pragma once
// The changing part of a live activity: its content state, coded as a JSON object, with an
// optional stale date and a relevance.
#include <optional>

#include "foundation/Date.h"
#include "foundation/Value.h"

namespace extension {

struct ActivityContent {
    foundation::Value state;  // a JSON object
    std::optional<foundation::Date> staleDate;
    double relevanceScore = 0;
};

}  // namespace extension
