#pragma once
// A delivered notification: its request and the moment it was delivered.
#include "foundation/Date.h"
#include "notify/NotificationRequest.h"

namespace notify {

struct Notification {
    foundation::Date date;
    NotificationRequest request;
};

}  // namespace notify
