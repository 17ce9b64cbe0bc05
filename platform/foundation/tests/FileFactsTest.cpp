// The localized info dictionary and file creation dates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/FilePaths.h"
#include "testsupport/TempDir.h"

namespace {

TEST(FileFacts, LocalizedInfoDictionaryFollowsThePreferredLanguage) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("de.lproj"));
    std::filesystem::create_directories(dir.file("en.lproj"));
    // The temporary stream closes at the end of the statement, so the table is on disk before the
    // bundle reads it.
    std::ofstream(dir.file("de.lproj/InfoPlist.strings"))
        << "\"CFBundleDisplayName\" = \"Tunora Radio\";\n"
           "\"NSLocationWhenInUseUsageDescription\" = \"Für Sender in deiner Nähe\";\n";
    // English has a table of another name only, so the values below can come from nowhere but
    // de.lproj.
    std::ofstream(dir.file("en.lproj/Localizable.strings")) << "\"a\" = \"b\";\n";
    foundation::Bundle bundle(dir.path());
    // There is no de-DE folder: the regional language has to fall back to de.lproj.
    bundle.setPreferredLanguagesForTesting({"de-DE"});
    auto localized = bundle.localizedInfoDictionary();
    EXPECT_EQ(localized["CFBundleDisplayName"].string(), "Tunora Radio");
    EXPECT_EQ(localized["NSLocationWhenInUseUsageDescription"].string(),
              "Für Sender in deiner Nähe");
    // Without the table in any localization: an empty dictionary.
    foundation::Bundle plain(dir.file("en.lproj"));
    EXPECT_TRUE(plain.localizedInfoDictionary().empty());
}

TEST(FileFacts, CreationDateOfFilesAndFolders) {
    testsupport::TempDir dir;
    // Two seconds of slack, since time() cuts to whole seconds and a file's timestamp may lag
    // slightly. The upper bound, before + 60, leaves about 58 seconds for a slow run.
    const double before = static_cast<double>(std::time(nullptr)) - 2;
    std::ofstream(dir.file("Model.sqlite")) << "x";
    auto created = foundation::paths::creationDate(dir.file("Model.sqlite"));
    ASSERT_TRUE(created.has_value());
    EXPECT_GE(created->timeIntervalSince1970(), before);
    EXPECT_LE(created->timeIntervalSince1970(), before + 60);
    EXPECT_TRUE(foundation::paths::creationDate(dir.path()).has_value());
    // A missing path gives an empty optional, not a zero date.
    EXPECT_FALSE(foundation::paths::creationDate(dir.file("missing")).has_value());
}

}  // namespace
