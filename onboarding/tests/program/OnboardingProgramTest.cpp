// The real program's first start with the first-start flow switched on by the development
// backend's remote configuration: the onboarding sheet comes up over the tab bar and is
// gone through by touches, the permission prompts answered as a person would.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "foundation/UserDefaults.h"
#include "testsupport/ProgramUnderTest.h"
#include "testsupport/TempDir.h"

namespace {

testsupport::ProgramUnderTest::Options onboardingProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.backendArgs = {"--onboarding"};
    return options;
}

bool onboardingProgramTestLabelled(const std::vector<testsupport::ViewInfo>& views,
                                   const std::string& identifier, const std::string& label) {
    for (const auto& v : views)
        if (v.identifier == identifier && v.label == label && !v.hidden) return true;
    return false;
}

// On screen, not on a page waiting beside the visible one.
bool shown(const std::vector<testsupport::ViewInfo>& views, const std::string& label) {
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.x >= 0 && v.x < 390) return true;
    return false;
}

// The sheet's call to action on the page with that headline, then the system prompt's allow
// button. A touch that lands while the page still moves in is cancelled: tapped again then.
bool allowOnPage(testsupport::ProgramUnderTest& program, const std::string& headline,
                 const std::vector<std::string>& allow) {
    if (!program.waitUntil([&](const auto& views) {
            return shown(views, headline) &&
                   onboardingProgramTestLabelled(views, "OnboardingNextButton", "Erlauben");
        }))
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        program.waitUntilIdle();
        auto next = program.findByIdentifier("OnboardingNextButton");
        if (!next || !program.tap(*next)) return false;
        std::optional<testsupport::ViewInfo> button;
        program.waitUntil(
            [&](const std::vector<testsupport::ViewInfo>& views) {
                for (const auto& v : views)
                    for (const auto& l : allow)
                        if (v.label == l && !v.hidden && v.className == "Button" &&
                            v.identifier.rfind("Onboarding", 0) != 0) {
                            button = v;
                            return true;
                        }
                return false;
            },
            5);
        if (button) {
            program.waitUntilIdle();
            return program.tap(*button);
        }
    }
    return false;
}

// Whether the backend was asked for a path holding `part` (bounded wait).
bool asked(testsupport::ProgramUnderTest& program, const std::string& part, double seconds) {
    return program.waitUntil(
        [&](const auto&) {
            const auto log = program.requestLog();
            for (std::size_t i = 0; i < log.count(); ++i)
                if (log[i]["target"].stringValue().find(part) != std::string::npos) return true;
            return false;
        },
        seconds);
}

// The first start goes through the sheet; a restart with the same data folder shows it no
// more and keeps the chosen interests (their lists are asked for again).
TEST(OnboardingProgramTest, AFirstStartShowsTheSheetWhichTouchesGoThrough) {
    testsupport::TempDir home;
    auto options = onboardingProgramTestOptions();
    options.env = {"TUNORA_HOME=" + home.path()};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);

    // After the first remote configuration: the values page's call to action.
    ASSERT_TRUE(program.waitUntil(
        [](const auto& views) {
            return onboardingProgramTestLabelled(views, "OnboardingNextButton", "Weiter");
        },
        60))
        << program.output();
    const std::string shot = std::string(TEST_BINARY_DIR) + "/OnboardingProgramTest-values.png";
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.screenshot(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);
    auto next = program.waitForIdentifier("OnboardingNextButton");
    ASSERT_TRUE(next);
    ASSERT_TRUE(program.tap(*next));

    // Interests: three chips, then done; the discover lists are built from them.
    ASSERT_TRUE(program.waitUntil([](const auto& views) {
        return shown(views, "Was hörst du gern?");
    })) << program.output();
    // Each chip rebuilds the discover lists at once: its tag's list is asked for. A touch
    // that a running animation cancelled is made again.
    const std::pair<const char*, const char*> chips[] = {{"Rock", "systemName=ROCK"},
                                                         {"Jazz", "systemName=JAZZ"},
                                                         {"Comedy", "podcasts/category/comedy"}};
    for (const auto& [chip, request] : chips) {
        bool asked = false;
        for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
            ASSERT_TRUE(program.waitUntilIdle());
            auto view = program.waitForLabel(chip);
            ASSERT_TRUE(view) << chip;
            ASSERT_TRUE(program.tap(*view)) << chip;
            asked = program.waitUntil(
                [&, request = std::string(request)](const auto&) {
                    const auto log = program.requestLog();
                    for (std::size_t i = 0; i < log.count(); ++i)
                        if (log[i]["target"].stringValue().find(request) != std::string::npos)
                            return true;
                    return false;
                },
                10);
        }
        EXPECT_TRUE(asked) << chip << ": the chosen interest's list was not asked for";
    }
    ASSERT_TRUE(program.waitUntil([](const auto& views) {
        return onboardingProgramTestLabelled(views, "OnboardingNextButton", "Fertig");
    })) << program.output();
    // Enabled at the third chip; it leads to the location page.
    bool left = false;
    for (int attempt = 0; attempt < 3 && !left; ++attempt) {
        program.waitUntilIdle();
        auto done = program.waitForIdentifier("OnboardingNextButton");
        ASSERT_TRUE(done);
        ASSERT_TRUE(program.tap(*done));
        left = program.waitUntil(
            [](const auto& views) { return shown(views, "Sender in deiner Nähe"); }, 5);
    }
    ASSERT_TRUE(left) << program.output();

    // Location, then notifications: allowed, in the system prompts too.
    ASSERT_TRUE(allowOnPage(program, "Sender in deiner Nähe",
                            {"Allow While Using App", "Beim Verwenden der App erlauben"}))
        << program.output();
    ASSERT_TRUE(allowOnPage(program, "Neue Folgen", {"Allow", "Erlauben"})) << program.output();
    // The sheet ends and the tab bar is there.
    EXPECT_TRUE(program.waitUntil(
        [](const auto& views) {
            for (const auto& v : views)
                if (v.identifier == "OnboardingNextButton") return false;
            return true;
        },
        40))
        << program.output();
    EXPECT_TRUE(program.waitForLabel("Search"));
    EXPECT_EQ(program.stop(), 0) << program.output();
    const std::string file = home.path() + "/config/defaults.plist";
    const auto chosen = [&] {
        return foundation::UserDefaults("standard", file).arrayForKey("TNRSelectedInterestsIds");
    };
    const foundation::Value kept = chosen();
    EXPECT_EQ(kept.count(), 3u) << kept.description();

    testsupport::ProgramUnderTest again(options);
    TESTSUPPORT_START_PROGRAM(again);
    // Once the remote configuration (which switches the flow on) has come and the program
    // has settled, the tab bar is there without the sheet.
    ASSERT_TRUE(asked(again, "/remote-config", 60)) << again.output();
    ASSERT_TRUE(again.waitUntilIdle());
    EXPECT_TRUE(again.waitForLabel("Search"));
    ASSERT_TRUE(again.waitUntilIdle());
    EXPECT_FALSE(again.findByIdentifier("OnboardingNextButton")) << again.output();
    EXPECT_EQ(again.stop(), 0) << again.output();
    EXPECT_EQ(chosen(), kept);  // the choices are kept
}

// The development backend as the run command starts it (no arguments): a first start shows
// the first-start sheet, and once it is skipped through, the consent layer.
TEST(OnboardingProgramTest, TheRunCommandsFirstStartShowsTheSheetThenTheConsentLayer) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.firstStart = true;
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    const auto consent = [](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (v.className == "Button" && v.label == "Alle akzeptieren" && !v.hidden &&
                v.width > 0)
                found = v;
        return found;
    };
    ASSERT_TRUE(program.waitUntil(
        [](const auto& views) {
            return onboardingProgramTestLabelled(views, "OnboardingNextButton", "Weiter");
        },
        60))
        << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    program.screenshot(std::string(TEST_BINARY_DIR) + "/OnboardingProgramTest-first-start.png");
    EXPECT_FALSE(consent(program.views())) << "the consent layer waits for the sheet";
    auto next = program.waitForIdentifier("OnboardingNextButton");
    ASSERT_TRUE(next && program.tap(*next));

    // Each later page is skipped, a system prompt it raises refused; a touch a running
    // animation cancelled is made again.
    const auto refusal = [](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (v.className == "Button" && !v.hidden && v.width > 0 &&
                (v.label == "Nicht erlauben" || v.label == "Don\u2019t Allow"))
                found = v;
        return found;
    };
    bool gone = false;
    for (int attempt = 0; attempt < 12 && !gone; ++attempt) {
        program.waitUntilIdle();
        if (auto no = refusal(program.views()))
            program.tap(*no);
        else if (auto skip = program.findByIdentifier("OnboardingSkipButton");
                 skip && !skip->hidden && skip->width > 0)
            program.tap(*skip);
        gone = program.waitUntil(
            [](const auto& views) {
                for (const auto& v : views)
                    if (v.identifier == "OnboardingNextButton") return false;
                return true;
            },
            5);
    }
    ASSERT_TRUE(gone) << program.output();

    auto accept = program.waitUntilSettled(consent);
    ASSERT_TRUE(accept) << program.output();
    program.screenshot(std::string(TEST_BINARY_DIR) + "/OnboardingProgramTest-consent.png");
    ASSERT_TRUE(program.tap(*accept));
    EXPECT_TRUE(program.waitUntil([&](const auto& views) { return !consent(views); }, 30))
        << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
