/*
 * Exercises ProcessInfo and Device, two process-wide objects whose state outlives a single test.
 * Values come from setters or from environment variables, and resetForTesting drops what was set
 * so that the next query starts afresh. An environment override therefore goes in first and the
 * reset follows. Device draws on ProcessInfo for the system version and, when no machine is
 * configured, for the machine name.
 */
#include "foundation/ProcessInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Device.h"
#include "foundation/FilePaths.h"
#include "testsupport/TempDir.h"

using foundation::Device;
using foundation::OperatingSystemVersion;
using foundation::ProcessInfo;

namespace {

TEST(ProcessInfo, ArgumentsEnvironmentAndSystem) {
    auto& info = ProcessInfo::processInfo();
    info.resetForTesting();
    ASSERT_FALSE(info.arguments().empty());
    EXPECT_NE(info.processName().find("foundation_tests"), std::string::npos);
    info.setArguments({"tunora_vantra", "TEST"});
    EXPECT_TRUE(info.hasArgument("TEST"));
    EXPECT_FALSE(info.hasArgument("-FIRDebugEnabled"));
    info.resetForTesting();
    EXPECT_FALSE(info.hasArgument("TEST"));

    // The value itself contains an equals sign, so an entry has to be split at the first one: the
    // name ends there and "x=y" stays whole.
    setenv("TUNORA_PROCESSINFO_PROBE", "x=y", 1);
    EXPECT_EQ(info.environment()["TUNORA_PROCESSINFO_PROBE"], "x=y");
    EXPECT_EQ(info.operatingSystemName(), "Linux");
    EXPECT_FALSE(info.hostName().empty());
    EXPECT_FALSE(info.machine().empty());
    EXPECT_FALSE(info.isiOSAppOnMac());
}

TEST(ProcessInfo, CapabilityProfileAnswersVersionGates) {
    struct Case {
        const char* text;
        OperatingSystemVersion parsed;
    };
    // Omitted components count as zero, so "16" gives 16.0.0. One unreadable component voids the
    // whole text: "16.x" gives 0.0.0, not 16.0.0.
    const Case cases[] = {{"16.2", {16, 2, 0}}, {"17.5.1", {17, 5, 1}}, {"16", {16, 0, 0}},
                          {"abc", {0, 0, 0}},   {"16.x", {0, 0, 0}},    {"", {0, 0, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(OperatingSystemVersion::fromString(c.text), c.parsed) << c.text;

    auto& info = ProcessInfo::processInfo();
    info.setOperatingSystemVersion({16, 1, 0});
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({16, 2, 0}));
    EXPECT_TRUE(info.isOperatingSystemAtLeastVersion({15, 0, 0}));
    info.setOperatingSystemVersion({16, 2, 0});
    EXPECT_TRUE(info.isOperatingSystemAtLeastVersion({16, 2, 0}));
    EXPECT_EQ(Device::currentDevice().systemVersion(), "16.2");
    setenv("TUNORA_SYSTEM_VERSION", "15.4", 1);
    info.resetForTesting();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(info.operatingSystemVersion(), (OperatingSystemVersion{15, 4, 0}));
    unsetenv("TUNORA_SYSTEM_VERSION");
    info.resetForTesting();
    EXPECT_EQ(info.operatingSystemVersion().string(), ProcessInfo::DefaultSystemVersion);
}

TEST(Device, ConfiguredFactsAndAVendorIdentifierKeptAcrossRuns) {
    testsupport::TempDir dir;
    // The root must move before the reset, so that the identifier is created and read back inside
    // the temporary folder.
    foundation::paths::setRootForTesting(dir.path());
    setenv("TUNORA_DEVICE_IDIOM", "pad", 1);
    setenv("TUNORA_HW_MACHINE", "iPad7,5", 1);
    auto& device = Device::currentDevice();
    device.resetForTesting();
    EXPECT_EQ(device.userInterfaceIdiom(), Device::UserInterfaceIdiom::Pad);
    EXPECT_EQ(device.machineIdentifier(), "iPad7,5");
    unsetenv("TUNORA_DEVICE_IDIOM");
    unsetenv("TUNORA_HW_MACHINE");
    device.resetForTesting();
    EXPECT_EQ(device.userInterfaceIdiom(), Device::UserInterfaceIdiom::Phone);
    EXPECT_EQ(device.machineIdentifier(), ProcessInfo::processInfo().machine());

    const auto first = device.identifierForVendor();
    ASSERT_TRUE(first.has_value());
    // UUID text is 32 hexadecimal digits and four hyphens, 36 characters.
    EXPECT_EQ(first->size(), 36u);
    device.resetForTesting();  // as in a new run: read back from the data folder
    EXPECT_EQ(device.identifierForVendor(), first);
    // A damaged file is replaced by a new identifier.
    std::ofstream(foundation::paths::dataHome() + "/identifierForVendor") << "garbage\n";
    device.resetForTesting();
    const auto replaced = device.identifierForVendor();
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(replaced, first);
    foundation::paths::setRootForTesting("");
    device.resetForTesting();
}

}  // namespace
