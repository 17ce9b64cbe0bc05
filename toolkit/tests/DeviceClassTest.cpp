/*
 * Checks how the device model, the idiom and the screen size decide whether a device counts as
 * fast, which screen class it belongs to and which font sizes follow. All of these read
 * process-wide state: the source of the model name, the main screen and a remembered fast answer.
 * The fixture sets them per case and restores them after each test, so the order of the tests does
 * not matter.
 */
#include <gtest/gtest.h>

#include "TestDefaults.h"
#include "foundation/UserDefaults.h"
#include "toolkit/TNRDeviceModel.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Screen.h"

namespace tunora {
namespace {

class DeviceClassTest : public ::testing::Test {
protected:
    void SetUp() override { testing::isolatedConfigHome(); }
    // Also forgets the remembered fast answer; without that, the first test to ask would decide it
    // for the rest of the process.
    void TearDown() override {
        TNRDeviceModel::setDeviceNameSourceForTesting(nullptr);
        TNRDeviceModel::resetFastDeviceForTesting();
        auto& screen = ui::Screen::mainScreen();
        screen.setBounds({0, 0, 390, 844});
        screen.setIdiom(ui::UserInterfaceIdiom::Phone);
    }
    static void device(const std::string& model, ui::UserInterfaceIdiom idiom, double width,
                       double height) {
        // The lambda captures the model by value, because it is called after this function has
        // returned.
        TNRDeviceModel::setDeviceNameSourceForTesting([model] { return model; });
        ui::Screen::mainScreen().setIdiom(idiom);
        ui::Screen::mainScreen().setBounds({0, 0, width, height});
    }
};

// The number before the comma decides: iPad6,11 is not fast although 11 is more than the 5 of
// iPad7,5. For x86_64, which names no device, the screen width decides, so 375 is fast and 320 is
// not. An empty name is never fast here, not even on a Pad.
TEST_F(DeviceClassTest, FastDeviceRule) {
    using ui::UserInterfaceIdiom;
    const struct {
        const char* model;
        UserInterfaceIdiom idiom;
        double width;
        bool fast;
    } cases[] = {
        {"iPhone9,1", UserInterfaceIdiom::Phone, 375, false},
        {"iPhone10,1", UserInterfaceIdiom::Phone, 375, true},
        {"iPad7,5", UserInterfaceIdiom::Pad, 768, true},
        {"iPad6,11", UserInterfaceIdiom::Pad, 768, false},
        {"arm64", UserInterfaceIdiom::Phone, 390, false},
        {"x86_64", UserInterfaceIdiom::Phone, 375, true},
        {"x86_64", UserInterfaceIdiom::Phone, 320, false},
        {"", UserInterfaceIdiom::Pad, 768, false},
    };
    for (const auto& c : cases) {
        device(c.model, c.idiom, c.width, 800);
        EXPECT_EQ(TNRDeviceModel::isFast(), c.fast) << c.model;
    }
}

// A model stored in the user defaults comes first. Once the key is removed, the name must come
// from another source and must not be empty.
TEST_F(DeviceClassTest, ConfiguredModelWinsOverTheMachine) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::Value("iPhone9,1"), "TNRDeviceModel");
    EXPECT_EQ(TNRDeviceModel::deviceName(), "iPhone9,1");
    defaults.removeObjectForKey("TNRDeviceModel");
    EXPECT_NE(TNRDeviceModel::deviceName(), "iPhone9,1");
    EXPECT_FALSE(TNRDeviceModel::deviceName().empty());
}

// isFastDevice() keeps its first answer when the model changes, while isFast() works it out again
// on each call. The two last checks show the difference for the same slow model.
TEST_F(DeviceClassTest, FastDeviceIsDecidedOnce) {
    device("iPhone10,1", ui::UserInterfaceIdiom::Phone, 375, 812);
    EXPECT_TRUE(TNRDeviceModel::isFastDevice());
    device("iPhone9,1", ui::UserInterfaceIdiom::Phone, 375, 812);
    EXPECT_TRUE(TNRDeviceModel::isFastDevice());
    EXPECT_FALSE(TNRDeviceModel::isFast());
}

// The phone heights sit on both sides of each limit: 736 against 735 and 667 against 666. Below
// 667 the body font drops from 14 to 12 and the station font from 15 to 14, while the huge font
// stays at 28. On a Pad the sizes are 1.2 times the large phone's: 14 becomes 16.8, 15 becomes 18
// and 28 becomes 33.6.
TEST_F(DeviceClassTest, ScreenClassesPickFontSizes) {
    using ui::UserInterfaceIdiom;
    const struct {
        UserInterfaceIdiom idiom;
        double height;
        bool plus, six;
        double body, station, huge;
    } cases[] = {
        {UserInterfaceIdiom::Phone, 896, true, false, 14, 15, 28},
        {UserInterfaceIdiom::Phone, 736, true, false, 14, 15, 28},
        {UserInterfaceIdiom::Phone, 735, false, true, 14, 15, 28},
        {UserInterfaceIdiom::Phone, 667, false, true, 14, 15, 28},
        {UserInterfaceIdiom::Phone, 666, false, false, 12, 14, 28},
        {UserInterfaceIdiom::Phone, 568, false, false, 12, 14, 28},
        {UserInterfaceIdiom::Pad, 1024, true, false, 16.8, 18, 33.6},
    };
    for (const auto& c : cases) {
        device("iPhone10,1", c.idiom, 375, c.height);
        EXPECT_EQ(TNRDeviceModel::isIphone6Plus(), c.plus) << c.height;
        EXPECT_EQ(TNRDeviceModel::isIphone6(), c.six) << c.height;
        EXPECT_DOUBLE_EQ(UIFontRadio::tnr_bodyTextFont().pointSize(), c.body) << c.height;
        EXPECT_DOUBLE_EQ(UIFontRadio::tnr_stationTextFont().pointSize(), c.station) << c.height;
        EXPECT_DOUBLE_EQ(UIFontRadio::tnr_hugeTextFont().pointSize(), c.huge) << c.height;
    }
    EXPECT_EQ(UIFontRadio::tnr_offcBoldFont().fontName(), "DINOffcPro-Bold");
    EXPECT_EQ(UIFontRadio::tnr_offcBoldFont().pointSize(), ui::Font::systemFontSize());
    EXPECT_EQ(UIFontRadio::tnr_articleBoldTextFont().fontName(), "DINOffcPro-Bold");
}

}  // namespace
}  // namespace tunora
