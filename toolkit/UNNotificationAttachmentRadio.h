#pragma once
// Notification attachments made from images.
#include <optional>
#include <string_view>

#include "notify/NotificationAttachment.h"

namespace ui {
class Image;
}

namespace tunora::UNNotificationAttachmentRadio {

// The image as a PNG file in a folder of this process under the temporary directory, as
// an attachment with the identifier; nothing (and a log line) when the identifier is not a
// plain file name, the image has no PNG form or the file cannot be written.
std::optional<notify::NotificationAttachment> create(std::string_view identifier,
                                                     const ui::Image& image);

}  // namespace tunora::UNNotificationAttachmentRadio
