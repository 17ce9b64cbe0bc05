// A first start with the first-start flow switched on by the development backend: the sheet
// is gone through by touches (the values, three interests, location and notifications
// allowed in the system prompts too); each chosen interest's list is asked from the backend,
// and once the sheet closes the tab bar answers touches.
#include "Journey.h"

namespace {

using namespace e2e;

bool shownLabel(const Views& views, const std::string& label) {
    return visible(views, [&](const ViewInfo& v) { return v.label == label; }).has_value();
}

bool nextSays(const Views& views, const std::string& label) {
    auto next = byIdentifier(views, "OnboardingNextButton");
    return next && next->label == label;
}

bool asked(testsupport::ProgramUnderTest& program, const std::string& request) {
    const auto log = program.requestLog();
    for (std::size_t i = 0; i < log.count(); ++i)
        if (log[i]["target"].stringValue().find(request) != std::string::npos) return true;
    return false;
}

// Taps the call to action until `after` holds: a touch landing while a page still moves in
// is cancelled by the toolkit, as on a phone.
bool next(testsupport::ProgramUnderTest& program, const std::function<bool(const Views&)>& after) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        program.waitUntilIdle();
        auto button = program.findByIdentifier("OnboardingNextButton");
        if (!button || !program.tap(*button)) return false;
        if (program.waitUntil(after, 5)) return true;
    }
    return false;
}

// The page's call to action, then the system prompt's allow button.
bool allow(testsupport::ProgramUnderTest& program, const std::string& headline,
           const std::vector<std::string>& answers) {
    if (!program.waitUntil([&](const Views& v) { return shownLabel(v, headline); })) return false;
    std::optional<ViewInfo> prompt;
    auto promptShown = [&](const Views& views) {
        prompt = visible(views, [&](const ViewInfo& v) {
            return v.className == "Button" && v.identifier.rfind("Onboarding", 0) != 0 &&
                   std::find(answers.begin(), answers.end(), v.label) != answers.end();
        });
        return prompt.has_value();
    };
    if (!next(program, promptShown)) return false;
    program.waitUntilIdle();
    return program.tap(*prompt);
}

// The first-start sheet gone through by touches, from its first page to its close: the
// value slides, three interests (each asked from the backend), location and notifications
// allowed in the system prompts too.
void goThroughOnboarding(testsupport::ProgramUnderTest& program) {
    ASSERT_TRUE(program.waitUntil([](const Views& v) { return nextSays(v, "Weiter"); }, 60))
        << program.output();
    shoot(program, "onboarding-values");
    // The value slides page by themselves: their picture and caption are left out.
    expectLooksLikeReference(program, "onboarding-values", {{0, 220, 390, 370}});
    ASSERT_TRUE(next(program, [](const Views& v) { return shownLabel(v, "Was hörst du gern?"); }))
        << program.output();

    const std::pair<const char*, const char*> chips[] = {{"Rock", "systemName=ROCK"},
                                                         {"Jazz", "systemName=JAZZ"},
                                                         {"Comedy", "podcasts/category/comedy"}};
    for (const auto& [chip, request] : chips) {
        bool done = false;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            ASSERT_TRUE(program.waitUntilIdle());
            auto view = program.waitForLabel(chip);
            ASSERT_TRUE(view && program.tap(*view)) << chip;
            done = program.waitUntil([&](const Views&) { return asked(program, request); }, 10);
        }
        EXPECT_TRUE(done) << chip << ": the interest's list was not asked for";
    }
    shoot(program, "onboarding-interests");
    expectLooksLikeReference(program, "onboarding-interests");
    ASSERT_TRUE(program.waitUntil([](const Views& v) { return nextSays(v, "Fertig"); }))
        << program.output();
    ASSERT_TRUE(next(program, [](const Views& v) {
        return shownLabel(v, "Sender in deiner Nähe");
    })) << program.output();
    ASSERT_TRUE(allow(program, "Sender in deiner Nähe",
                      {"Allow While Using App", "Beim Verwenden der App erlauben"}))
        << program.output();
    ASSERT_TRUE(allow(program, "Neue Folgen", {"Allow", "Erlauben"})) << program.output();
    ASSERT_TRUE(program.waitUntil(
        [](const Views& views) { return !byIdentifier(views, "OnboardingNextButton"); }, 40))
        << program.output();
}

TEST(OnboardingJourneyTest, TheFirstStartFlowIsGoneThroughByTouches) {
    auto o = options();
    o.backendArgs = {"--onboarding"};
    testsupport::ProgramUnderTest program(o);
    TESTSUPPORT_START_PROGRAM(program);
    goThroughOnboarding(program);
    if (HasFatalFailure()) return;

    // The sheet is gone; the discover page of the radio tab is there.
    auto bar = tabs(program);
    ASSERT_GE(bar.size(), 4u);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(bar[0]));
    EXPECT_TRUE(program.waitUntil([&](const Views& views) {
        auto radio = visible(views, [&](const ViewInfo& v) {
            return v.className == "TabBarButton" && v.label == bar[0].label;
        });
        return radio && radio->hasTraits(1ull << 3);
    })) << program.output();
    shoot(program, "onboarding-discover");
    expectLooksLikeReference(program, "onboarding-discover", {kTeaserTexts});
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// With the consent platform switched on by the remote configuration (the backend's document
// with "cmp_active" true): the first-start sheet comes first, and once it
// has closed the consent message; all accepted, the radio tab's discover page shows the lists
// of the chosen interests.
TEST(OnboardingJourneyTest, WithConsentOnTheConsentMessageFollowsTheFirstStartSheet) {
    auto o = options();
    o.backendArgs = servingRemoteConfig({{"cmp_active", foundation::Value(true)}}, true);
    testsupport::ProgramUnderTest program(o);
    TESTSUPPORT_START_PROGRAM(program);
    auto consent = [](const Views& views) {
        return visible(views, [](const ViewInfo& v) {
            return v.className == "Button" && v.label == "Alle akzeptieren";
        });
    };
    ASSERT_TRUE(program.waitUntil([](const Views& v) { return nextSays(v, "Weiter"); }, 60))
        << program.output();
    EXPECT_FALSE(consent(program.views())) << "the consent message waits for the sheet";
    goThroughOnboarding(program);
    if (HasFatalFailure()) return;

    auto accept = program.waitUntilSettled(consent);
    ASSERT_TRUE(accept) << program.output();
    shoot(program, "onboarding-consent");
    ASSERT_TRUE(program.tap(*accept));
    ASSERT_TRUE(program.waitUntil([&](const Views& v) { return !consent(v); }, 30))
        << program.output();

    // The radio tab's discover page, with a list of each chosen radio interest.
    auto bar = tabs(program);
    ASSERT_GE(bar.size(), 4u);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(bar[0]));
    for (const char* interest : {"Rock", "Jazz"})
        EXPECT_TRUE(await(
            program, [&](const ViewInfo& v) { return v.label == interest && v.y > 280; }, 60))
            << interest << "\n"
            << program.output();
    shoot(program, "onboarding-consent-discover");
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
