// The real program's first start against the development backend: a pull to refresh on the
// radio tab's discover page fetches the account's recents, and a new account has played
// nothing, so nothing becomes "recently played".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

using testsupport::ViewInfo;

TEST(RecentlyPlayedProgramTest, ANewAccountsRecentsBringNoStationsNeverPlayed) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);
    std::optional<ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Radio") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*tab));
    ASSERT_TRUE(program.waitForLabel("80er-Hits", 60)) << program.output();

    const auto recentsAsked = [&] {
        const auto log = program.requestLog();
        for (std::size_t i = 0; i < log.count(); ++i)
            if (log[i]["target"].stringValue().find("/user/recents") != std::string::npos &&
                log[i]["status"].integerValue() == 200)
                return true;
        return false;
    };
    ASSERT_FALSE(recentsAsked());
    // A pull to refresh on the page under the search field; made again if a running
    // animation took the first.
    ViewInfo page;
    page.x = 150;
    page.y = 300;
    page.width = 90;
    page.height = 40;
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        ASSERT_TRUE(program.waitUntilIdle());
        ASSERT_TRUE(program.drag(page, 0, 300, 0.8));
        asked = testsupport::waitFor(recentsAsked, 15);
    }
    ASSERT_TRUE(asked) << program.output();
    // The answer is taken in; no station has a play stamped on it.
    ASSERT_TRUE(program.waitUntilIdle());
    const auto played =
        program.storeQuery("SELECT COUNT(*) FROM Station WHERE lastPlayed IS NOT NULL");
    ASSERT_TRUE(played);
    EXPECT_EQ(*played, 0);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
