#include "toolkit/UNNotificationAttachmentRadio.h"

#include <fstream>
#include <string>

#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/UUID.h"
#include "ui/Image.h"

namespace tunora::UNNotificationAttachmentRadio {

namespace {

const foundation::Logger& imageLog() {
    static const foundation::Logger log("de.tunora.tunora", "ImageLoader");
    return log;
}

// One folder per process, named by a unique string.
const std::string& processFolderName() {
    static const std::string name = foundation::UUID().UUIDString();
    return name;
}

std::optional<notify::NotificationAttachment> fail(std::string_view reason) {
    imageLog().debug("error  " + std::string(reason));
    return std::nullopt;
}

}  // namespace

std::optional<notify::NotificationAttachment> create(std::string_view identifier,
                                                     const ui::Image& image) {
    // The identifier names the file: it must not lead out of the folder.
    if (!foundation::paths::isPlainFileName(identifier))
        return fail("the identifier is not a plain file name: " + std::string(identifier));
    const std::string folder = foundation::paths::temporaryDirectory() + "/" + processFolderName();
    if (!foundation::paths::ensureDirectory(folder)) return fail("cannot create " + folder);
    auto png = image.pngData();
    if (!png.ok()) return fail("the image has no PNG representation");
    const std::string path = folder + "/" + std::string(identifier) + ".png";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
        if (!out) return fail("cannot write " + path);
    }
    auto attachment = notify::NotificationAttachment::attachmentWithIdentifier(identifier, path);
    if (!attachment.ok()) return fail(attachment.error().message);
    return attachment.value();
}

}  // namespace tunora::UNNotificationAttachmentRadio
