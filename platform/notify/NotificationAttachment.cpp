/*
 * Builds an attachment from a path after checking the file on disk; the contents are not read.
 */
#include "notify/NotificationAttachment.h"

#include <filesystem>

namespace notify {

foundation::Result<NotificationAttachment> NotificationAttachment::attachmentWithIdentifier(
    std::string_view identifier, std::string_view filePath) {
    std::error_code ec;
    // With ec a failed lookup yields false instead of throwing, so it returns the error below.
    if (!std::filesystem::is_regular_file(std::filesystem::path(filePath), ec)) {
        return foundation::Error{"NotificationErrorDomain", 100,
                                 "Invalid attachment file: " + std::string(filePath)};
    }
    return NotificationAttachment{std::string(identifier), std::string(filePath)};
}

}  // namespace notify
