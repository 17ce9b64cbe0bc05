// The consent platform switched on by the remote configuration: every button of its first
// layer and of its privacy manager is touched in the real program, and the decision it
// stores is the one the buttons asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/JSON.h"
#include "foundation/Value.h"
#include "testsupport/ProgramUnderTest.h"

namespace {

using testsupport::ViewInfo;
using ConsentViews = std::vector<ViewInfo>;

constexpr const char* kDevice = "5eccb76b7c6dbf71ac363904";
constexpr const char* kAds = "5eccb76b7c6dbf71ac36381f";
constexpr const char* kReach = "5eccb76b7c6dbf71ac3638aa";

testsupport::ProgramUnderTest::Options consentLayersOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.backendArgs = {"--remote-config", "cmp_active=true"};
    return options;
}

// The last shown view of this class and label: the one presented on top.
std::optional<ViewInfo> shownView(const ConsentViews& views, const std::string& className,
                                  const std::string& label) {
    std::optional<ViewInfo> found;
    for (const auto& v : views)
        if (v.className == className && v.label == label && !v.hidden && v.alpha > 0 &&
            v.width > 0 && v.height > 0 && v.x >= 0 && v.x < 390)
            found = v;
    return found;
}

bool firstLayerShown(const ConsentViews& views) {
    return shownView(views, "Button", "Einstellungen").has_value();
}
bool privacyManagerShown(const ConsentViews& views) {
    return shownView(views, "Button", "Auswahl speichern").has_value();
}

// The stored decision's accepted categories, once the platform client wrote one.
std::optional<std::set<std::string>> storedCategories(const std::string& home) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".json" || path.parent_path().filename() != "consent") continue;
        auto parsed = foundation::json::parseFile(path.string());
        if (!parsed) continue;
        std::set<std::string> out;
        for (const auto& c : (*parsed)["acceptedCategories"].arrayValue())
            out.insert(c.stringValue());
        return out;
    }
    return std::nullopt;
}

// One step: the button touched on the layer that shows it, and the layer that follows
// (empty: no consent screen any more).
struct ConsentStep {
    std::string button;
    std::string after;  // "first", "manager" or ""
};

struct ConsentCase {
    const char* name;
    std::vector<ConsentStep> steps;
    std::set<std::string> stored;
};

TEST(ConsentLayersProgramTest, EveryButtonOfBothLayersAnswersTouches) {
    const ConsentCase cases[] = {
        // Settings, back to the first layer, settings again, one category switched on, saved.
        {"privacy manager, back, save",
         {{"Einstellungen", "manager"},
          {"Zurück", "first"},
          {"Einstellungen", "manager"},
          {"switch:Personalisierte Werbung", "manager"},
          {"Auswahl speichern", ""}},
         {kAds}},
        {"privacy manager, accept all",
         {{"Einstellungen", "manager"}, {"Alle akzeptieren", ""}},
         {kDevice, kAds, kReach}},
        {"privacy manager, reject all", {{"Einstellungen", "manager"}, {"Alle ablehnen", ""}}, {}},
        {"first layer, accept all", {{"Alle akzeptieren", ""}}, {kDevice, kAds, kReach}},
        {"first layer, reject all", {{"Alle ablehnen", ""}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProgramUnderTest program(consentLayersOptions());
        TESTSUPPORT_START_PROGRAM(program);
        ASSERT_TRUE(program.waitUntil(firstLayerShown, 60)) << program.output();
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.button);
            // A touch lands on a layer that has finished moving in.
            auto target = program.waitUntilSettled([&](const ConsentViews& views) {
                if (step.button.rfind("switch:", 0) == 0) {
                    // The switch on the row of this category's name.
                    auto name = shownView(views, "Label", step.button.substr(7));
                    std::optional<ViewInfo> toggle;
                    for (const auto& v : views)
                        if (name && v.className == "Switch" && v.midY() > name->y - 30 &&
                            v.midY() < name->y + name->height + 30)
                            toggle = v;
                    return toggle;
                }
                return shownView(views, "Button", step.button);
            });
            if (!target)
                program.screenshot(std::string(TEST_BINARY_DIR) + "/ConsentLayers-missing.png");
            ASSERT_TRUE(target) << testsupport::describeWindow(program.views(), 0) << "\n"
                                << program.output();
            ASSERT_TRUE(program.tap(*target));
            ASSERT_TRUE(program.waitUntil(
                [&](const ConsentViews& views) {
                    if (step.after == "manager") return privacyManagerShown(views);
                    if (step.after == "first")
                        return firstLayerShown(views) && !privacyManagerShown(views);
                    return !firstLayerShown(views) && !privacyManagerShown(views);
                },
                30))
                << "after " << step.button << "\n"
                << program.output();
        }
        std::optional<std::set<std::string>> stored;
        EXPECT_TRUE(testsupport::waitFor(
            [&] { return (stored = storedCategories(program.home())).has_value(); }, 30));
        EXPECT_EQ(stored.value_or(std::set<std::string>{"nothing stored"}), c.stored);
        // The tab bar answers again.
        EXPECT_TRUE(program.waitUntilIdle());
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
}

}  // namespace
