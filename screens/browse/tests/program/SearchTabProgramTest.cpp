// The search tab in the real program against the development backend: its landing page, a
// typed search with station and podcast results, and a result row that opens its page.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "testsupport/ProgramUnderTest.h"

namespace {

testsupport::ProgramUnderTest::Options searchTabProgramTestOptions() {
    testsupport::ProgramUnderTest::Options options;
    options.program = TUNORA_VANTRA_PROGRAM;
    options.backendProgram = DEV_BACKEND_PROGRAM;
    return options;
}

const testsupport::ViewInfo* searchTabProgramTestLabelled(
    const std::vector<testsupport::ViewInfo>& views, const std::string& label) {
    for (const auto& v : views)
        if (v.label == label && !v.hidden && v.width > 0) return &v;
    return nullptr;
}

TEST(SearchTabProgramTest, TypingATermShowsStationAndPodcastResultsFromTheBackend) {
    testsupport::ProgramUnderTest program(searchTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    std::optional<testsupport::ViewInfo> tab;
    ASSERT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "TabBarButton" && v.label == "Search") tab = v;
        return tab.has_value();
    })) << program.output();
    ASSERT_TRUE(program.tap(*tab));

    // The landing page with its search field.
    ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        return searchTabProgramTestLabelled(views, "Popular searches") != nullptr;
    })) << program.output();
    auto field = program.waitForIdentifier("searchTextFieldMarker");
    ASSERT_TRUE(field) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*field));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.typeText("abendwind"));

    // Station and podcast rows from the backend's search.
    ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        return searchTabProgramTestLabelled(views, "Radio Abendwind") &&
               searchTabProgramTestLabelled(views, "Wissenshunger – Radio Abendwind");
    })) << program.output();
    bool stations = false, podcasts = false;
    for (const auto& p : program.requestedPaths()) {
        stations = stations || p.find("stations/search") != std::string::npos;
        podcasts = podcasts || p.find("podcasts/search") != std::string::npos;
    }
    EXPECT_TRUE(stations);
    EXPECT_TRUE(podcasts);
    const std::string shot = std::string(TEST_BINARY_DIR) + "/SearchTabProgramTest-results.png";
    EXPECT_TRUE(program.screenshot(shot));

    // The podcasts segment shows the long podcast list of the same search.
    ASSERT_TRUE(program.waitUntilIdle());
    std::optional<testsupport::ViewInfo> segment;
    for (const auto& v : program.views())
        if (v.className == "Label" && v.label == "Podcasts" && v.y < 300) segment = v;
    ASSERT_TRUE(segment);
    ASSERT_TRUE(program.tap(*segment));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        // The long list's rows: all four podcasts, no station section.
        int podcasts = 0;
        for (const auto& v : views)
            if (v.className == "Label" && v.label.find("Abendwind") != std::string::npos &&
                v.label.find(" – ") != std::string::npos && v.x >= 0 && v.x + v.width <= 390 &&
                !v.hidden)
                ++podcasts;
        return podcasts == 4;
    })) << program.output();
    EXPECT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/SearchTabProgramTest-podcasts.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

std::optional<testsupport::ViewInfo> find(
    testsupport::ProgramUnderTest& program,
    const std::function<bool(const testsupport::ViewInfo&)>& f) {
    std::optional<testsupport::ViewInfo> found;
    program.waitUntil([&](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (!v.hidden && v.width > 0 && f(v)) found = v;
        return found.has_value();
    });
    return found;
}

// By keys and touches: a search sent with Return, the podcasts page, its filter sheet from
// the list header with a date chosen (the request carries the period), the sheet closed by
// the dimmed area, and the search cancelled: the term is a recent chip.
TEST(SearchTabProgramTest, AFilteredSearchAndItsTermAmongTheRecentChips) {
    testsupport::ProgramUnderTest program(searchTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    ASSERT_TRUE(program.waitUntilIdle()) << program.output();
    auto tab = find(program, [](const auto& v) {
        return v.className == "TabBarButton" && v.label == "Search";
    });
    ASSERT_TRUE(tab) << program.output();
    ASSERT_TRUE(program.tap(*tab));
    ASSERT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        return searchTabProgramTestLabelled(views, "Popular searches") != nullptr;
    })) << program.output();
    auto field = program.waitForIdentifier("searchTextFieldMarker");
    ASSERT_TRUE(field);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*field));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.typeText("jazz"));
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.key("Return"));
    ASSERT_TRUE(program.waitUntilIdle());

    auto segment = find(program, [](const auto& v) {
        return v.className == "Label" && v.label == "Podcasts" && v.y < 300;
    });
    ASSERT_TRUE(segment);
    ASSERT_TRUE(program.tap(*segment));
    ASSERT_TRUE(program.waitUntilIdle());
    auto filter = find(program, [](const auto& v) {
        return v.className == "Button" && v.label.find("filter") != std::string::npos && v.x >= 0 &&
               v.x + v.width <= 390;
    });
    ASSERT_TRUE(filter) << program.output();
    ASSERT_TRUE(program.tap(*filter));
    // The language chips above the dates come with the start-up's lists: once they are in,
    // the date chips stay where they are.
    ASSERT_TRUE(find(program, [](const auto& v) {
        return v.className == "SearchSuggestionButton" && v.label == "Deutsch";
    })) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    auto week = find(program, [](const auto& v) {
        return v.className == "SearchSuggestionButton" && v.label == "7 days";
    });
    ASSERT_TRUE(week) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*week));
    // The search runs again at once with the period: the request log shows "from=".
    EXPECT_TRUE(program.waitUntil([&](const std::vector<testsupport::ViewInfo>&) {
        return program.requestLog().description().find("query=jazz&from=") != std::string::npos;
    })) << program.requestLog().description();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) +
                                   "/SearchTabProgramTest-filter-sheet.png"));

    // The dimmed area above the sheet closes it.
    testsupport::ViewInfo above = *week;
    above.y = 120;
    above.height = 10;
    ASSERT_TRUE(program.tap(above));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.label == "7 days" && !v.hidden) return false;
        return true;
    }));
    ASSERT_TRUE(program.waitUntilIdle());

    field = program.findByIdentifier("searchTextFieldMarker");
    ASSERT_TRUE(field);
    ASSERT_TRUE(program.tap(*field));
    ASSERT_TRUE(program.waitUntilIdle());
    auto cancel =
        find(program, [](const auto& v) { return v.className == "Button" && v.label == "Cancel"; });
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(program.tap(*cancel));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        bool recentTitle = false, chip = false;
        for (const auto& v : views) {
            recentTitle |= v.label == "Recent searches" && !v.hidden;
            chip |= v.className == "SearchSuggestionButton" && v.label == "jazz" && !v.hidden;
        }
        return recentTitle && chip;
    })) << program.output();
    EXPECT_TRUE(
        program.screenshot(std::string(TEST_BINARY_DIR) + "/SearchTabProgramTest-landing.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

// A podcast row of the results opens the podcast's page (its favourite button and title).
TEST(SearchTabProgramTest, APodcastResultRowOpensItsPage) {
    testsupport::ProgramUnderTest program(searchTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    std::string why;
    ASSERT_TRUE(testsupport::typeSearch(program, "abendwind", &why)) << why << program.output();
    const std::string title = "Wissenshunger \u2013 Radio Abendwind";
    auto rowShown = [&](const auto& v) {
        return v.label == title && v.x >= 0 && v.x + v.width <= 390;
    };
    auto shownRow = [&](const std::vector<testsupport::ViewInfo>& views) {
        std::optional<testsupport::ViewInfo> found;
        for (const auto& v : views)
            if (!v.hidden && v.width > 0 && rowShown(v)) found = v;
        return found;
    };
    auto pageShown = [&](const std::vector<testsupport::ViewInfo>& views) {
        bool page = false, named = false;
        for (const auto& v : views) {
            page |= v.identifier == "PodcastDetailsVC.favBtn" && !v.hidden && v.width > 0;
            named |= v.label == title && !v.hidden;
        }
        return page && named;
    };
    // The results may be laid out again as the other kinds' answers arrive, moving the row
    // under the finger: touched once it holds still, and again if that touch found it moved.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        auto row = program.waitUntilSettled(shownRow);
        ASSERT_TRUE(row) << program.output();
        ASSERT_TRUE(program.tap(*row));
        opened = program.waitUntil(pageShown, 10);
    }
    EXPECT_TRUE(opened) << program.output();
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) +
                                   "/SearchTabProgramTest-podcast-page.png"));
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace

namespace {

// The filter sheet offers the configured languages as chips; one chosen, the header's
// button counts one filter, in the singular.
TEST(SearchTabProgramTest, TheFilterSheetOffersLanguagesAndCountsOneFilter) {
    testsupport::ProgramUnderTest program(searchTabProgramTestOptions());
    TESTSUPPORT_START_PROGRAM(program);
    std::string why;
    ASSERT_TRUE(testsupport::typeSearch(program, "jazz", &why)) << why << program.output();
    ASSERT_TRUE(program.key("Return"));
    ASSERT_TRUE(program.waitUntilIdle());
    auto segment = find(program, [](const auto& v) {
        return v.className == "Label" && v.label == "Podcasts" && v.y < 300;
    });
    ASSERT_TRUE(segment);
    ASSERT_TRUE(program.tap(*segment));
    ASSERT_TRUE(program.waitUntilIdle());
    auto filterButton = [](const auto& v) {
        return v.className == "Button" && v.label.find("filter") != std::string::npos && v.x >= 0 &&
               v.x + v.width <= 390;
    };
    auto filter = find(program, filterButton);
    ASSERT_TRUE(filter) << program.output();
    EXPECT_EQ(filter->label, "0 filters");
    ASSERT_TRUE(program.tap(*filter));
    auto german = find(program, [](const auto& v) {
        return v.className == "SearchSuggestionButton" && v.label == "Deutsch";
    });
    ASSERT_TRUE(german) << testsupport::describeWindow(program.views(), 0);
    ASSERT_TRUE(program.waitUntilIdle());
    ASSERT_TRUE(program.tap(*german));
    ASSERT_TRUE(program.waitUntilIdle());
    EXPECT_TRUE(program.screenshot(std::string(TEST_BINARY_DIR) +
                                   "/SearchTabProgramTest-filter-languages.png"));
    testsupport::ViewInfo above = *german;
    above.y = 120;
    above.height = 10;
    ASSERT_TRUE(program.tap(above));
    EXPECT_TRUE(program.waitUntil([](const std::vector<testsupport::ViewInfo>& views) {
        for (const auto& v : views)
            if (v.className == "Button" && v.label == "1 filter" && !v.hidden) return true;
        return false;
    })) << testsupport::describeWindow(program.views(), 0);
    EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
