#pragma once
// A file shown with a notification (an image); the desktop server gets its path.
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace notify {

struct NotificationAttachment {
    std::string identifier;
    std::string filePath;

    // Fails when the file does not exist or is not a regular file.
    static foundation::Result<NotificationAttachment> attachmentWithIdentifier(
        std::string_view identifier, std::string_view filePath);
    bool operator==(const NotificationAttachment&) const = default;
};

}  // namespace notify
