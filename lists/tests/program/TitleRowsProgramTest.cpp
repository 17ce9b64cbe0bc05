// The real program against a development backend whose song titles move on every few
// seconds: the station rows of the radio tab's lists show their stations' titles and, after
// their lists' next poll, the titles that followed them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testsupport/ProgramUnderTest.h"

namespace {

using Views = std::vector<testsupport::ViewInfo>;

// The song titles ("Artist - Title") the rows show.
std::set<std::string> shownTitles(const Views& views) {
    std::set<std::string> titles;
    for (const auto& v : views)
        if (!v.hidden && v.width > 0 && v.height > 0 && v.label.find(" - ") != std::string::npos)
            titles.insert(v.label);
    return titles;
}

TEST(TitleRowsProgramTest, AStationRowsTitleFollowsItsStationsSong) {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    options.env = {"TUNORA_AUDIO_SINK=fakesink sync=true"};
    options.backendArgs = {"--title-period-ms", "5000"};
    testsupport::ProgramUnderTest program(options);
    TESTSUPPORT_START_PROGRAM(program);

    // The top list with its rows lies under the page's carousels.
    std::optional<testsupport::ViewInfo> header;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            for (const auto& v : views)
                if (!v.hidden && v.label == "80er-Hits") header = v;
            return header.has_value() && program.isIdle();
        },
        90))
        << testsupport::describeWindow(program.views(), 0);
    std::set<std::string> first;
    ASSERT_TRUE(program.waitUntil(
        [&](const Views& views) {
            first = shownTitles(views);
            if (!first.empty()) return true;
            // A notch at a time until station rows are on screen, then they wait for their
            // titles where they are: the list asks for the titles of the rows it shows, and
            // scrolling on while they come late (a loaded machine) would carry past them.
            const bool rows = std::any_of(views.begin(), views.end(), [](const auto& v) {
                return v.className == "PlayableTableCell" && !v.hidden && v.y > 100 &&
                       v.y + v.height < 740;
            });
            if (!rows) program.scroll(*header, 1);
            return false;
        },
        90))
        << "no row shows a title\n"
        << testsupport::describeWindow(program.views(), 0);
    // The lists poll every 30 s; the backend's titles have moved on by then.
    std::set<std::string> later;
    EXPECT_TRUE(program.waitUntil(
        [&](const Views& views) {
            later = shownTitles(views);
            for (const auto& t : later)
                if (!first.count(t)) return true;
            return false;
        },
        90))
        << "the rows kept their titles\n"
        << testsupport::describeWindow(program.views(), 0);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
