/*
 * Checks that a notification attachment is written as a readable PNG named after its identifier,
 * in a folder below the temporary one, and that identifiers unfit as a file name are refused.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/FilePaths.h"
#include "testsupport/TempDir.h"
#include "toolkit/UNNotificationAttachmentRadio.h"
#include "ui/Image.h"

namespace tunora {
namespace {

TEST(NotificationAttachment, TheImageIsWrittenAsPngUnderTheTemporaryFolder) {
    testsupport::TempDir tmp;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ui::Image image(8, 4);
    auto attachment = UNNotificationAttachmentRadio::create("episode-42", image);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->identifier, "episode-42");
    EXPECT_EQ(std::filesystem::path(attachment->filePath).filename(), "episode-42.png");
    // Going up twice from the file reaches the temporary folder, so exactly one folder lies
    // between them.
    EXPECT_EQ(std::filesystem::path(attachment->filePath).parent_path().parent_path(),
              std::filesystem::path(tmp.path()));
    // Reading the file back proves that it holds a complete image, not just the right name.
    auto back = ui::Image::fromFile(attachment->filePath);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value()->pixelWidth(), 8);
    // A second attachment goes into the same folder of this process.
    auto second = UNNotificationAttachmentRadio::create("episode-43", image);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::filesystem::path(second->filePath).parent_path(),
              std::filesystem::path(attachment->filePath).parent_path());
    ::unsetenv("TMPDIR");
}

TEST(NotificationAttachment, IdentifiersThatLeaveTheFolderAreRefused) {
    ui::Image image(2, 2);
    // Covers a path that climbs out, a separator inside the name, an empty name and the parent
    // folder itself.
    for (const char* id : {"../escape", "a/b", "", ".."})
        EXPECT_FALSE(UNNotificationAttachmentRadio::create(id, image)) << id;
}

}  // namespace
}  // namespace tunora
