// The real program with the consent platform switched on by the remote configuration: nothing
// that the listener's answer governs (ads, their impressions, analytics and audience
// measurement, attribution, the push provider) leaves before the answer, nor after "reject
// all", in this run and the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/JSON.h"
#include "foundation/Value.h"
#include "testsupport/ProgramUnderTest.h"

namespace {

using testsupport::ViewInfo;

testsupport::ProgramUnderTest::Options consentOptions(const std::string& home = {}) {
    testsupport::ProgramUnderTest::Options o;
    o.program = TUNORA_VANTRA_PROGRAM;
    o.backendProgram = DEV_BACKEND_PROGRAM;
    o.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    o.backendArgs = {"--remote-config",
                     "cmp_active=" + foundation::json::write(foundation::Value(true))};
    o.home = home;
    return o;
}

// Requests to the routes of the services that consent governs, in the backend's log.
std::vector<std::string> governedRequests(testsupport::ProgramUnderTest& program) {
    std::vector<std::string> found;
    for (const auto& path : program.requestedPaths())
        for (const char* route : {"/ads/", "/collect/", "/attribution/", "/messaging/"})
            if (path.rfind(route, 0) == 0) found.push_back(path);
    return found;
}

std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& p : paths) text += p + "\n";
    return text;
}

std::optional<ViewInfo> shownButton(const std::vector<ViewInfo>& views, const std::string& label) {
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (it->className == "Button" && it->label == label && !it->hidden && it->width > 0)
            return *it;
    return std::nullopt;
}

// Holds the program for `seconds` of real time (what it does meanwhile is what is checked).
void watch(testsupport::ProgramUnderTest& program, double seconds) {
    program.waitUntil([](const auto&) { return false; }, seconds);
}

TEST(ConsentProgramTest, NothingGovernedLeavesBeforeTheAnswerNorAfterARefusalAcrossARestart) {
    std::string home;
    {
        testsupport::ProgramUnderTest program(consentOptions());
        TESTSUPPORT_START_PROGRAM(program);
        auto reject = program.waitUntilSettled(
            [](const std::vector<ViewInfo>& views) { return shownButton(views, "Alle ablehnen"); });
        ASSERT_TRUE(reject) << program.output();
        // The message waits for an answer while the pages, their ads slots and the push
        // provider would be at work.
        watch(program, 25);
        EXPECT_EQ(joined(governedRequests(program)), "") << "before the first answer";
        ASSERT_TRUE(program.tap(*reject));
        ASSERT_TRUE(program.waitUntil([](const std::vector<ViewInfo>& views) {
            return !shownButton(views, "Alle ablehnen");
        })) << program.output();
        watch(program, 25);
        EXPECT_EQ(joined(governedRequests(program)), "") << "after the refusal";
        home = program.home();
        EXPECT_EQ(program.stop(), 0) << program.output();
    }
    // The next start remembers the refusal: still nothing leaves.
    testsupport::ProgramUnderTest program(consentOptions(home));
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle(60));
    watch(program, 30);
    EXPECT_EQ(joined(governedRequests(program)), "") << "after the restart";
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
