#pragma once
// Where a live activity stands, and how it leaves the screen when it ends.
#include "foundation/Date.h"

namespace extension {

enum class ActivityState { active, ended, dismissed, stale };

struct ActivityUIDismissalPolicy {
    enum class Kind { standard, immediate, after };
    Kind kind = Kind::standard;
    foundation::Date date;

    // An ended activity stays on the lock screen for up to four hours.
    static ActivityUIDismissalPolicy defaultPolicy() { return {Kind::standard, {}}; }
    static ActivityUIDismissalPolicy immediate() { return {Kind::immediate, {}}; }
    static ActivityUIDismissalPolicy after(foundation::Date date) { return {Kind::after, date}; }
};

}  // namespace extension
