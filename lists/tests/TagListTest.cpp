// The tag list: grouping, limits, its notifications and the playlist badge of the menu.
#include <functional>

#include "../../toolkit/tests/SnapshotCompare.h"
#include "ListTestSupport.h"
#include "foundation/UserDefaults.h"
#include "lists/StandardTableViewCell.h"
#include "lists/StandardTableViewController.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/UIColorRadio.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableViewCell.h"

namespace tunora::liststest {
namespace {

using foundation::Value;

// An omitted or empty system name falls back to the display name, so tag("Pop") carries "Pop" in
// both fields. Tests that must tell the two apart pass both, as in tag("Rock", "rock").
Value tag(const std::string& name, const std::string& systemName = "") {
    return Value::dictionary(
        {{"name", name}, {"systemName", systemName.empty() ? name : systemName}});
}

class TagListTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        StandardTableViewController::registerScenes();
        // The standard defaults are one object shared by the whole process, so a list stored by an
        // earlier test would still be there. WaitsForItsOwnCategory needs radioGenres to be absent
        // at its start, and the badge test needs the date key gone.
        for (const char* key : {"radioGenres", "radioTopics", "sorted_radioGenres",
                                "top_radioGenres", StandardTableViewController::kNewFlagDateKey})
            defaults().removeObjectForKey(key);
    }
    foundation::UserDefaults& defaults() {
        return foundation::UserDefaults::standardUserDefaults();
    }
    // Sets the list up before its view is shown; the caller stores the tags first and then passes
    // the result to showList. The tests that leave the limit at 0 expect their tags uncut.
    std::shared_ptr<StandardTableViewController> tagList(bool group, unsigned long limit = 0) {
        auto list = StandardTableViewController::instantiate();
        list->setTagCategory("radioGenres");
        list->setTagType("genres");
        list->setListName(std::string("Genres"));
        list->setShouldGroupAlphabetically(group);
        list->setIsLongVersion(true);
        list->setFetchLimit(limit);
        return list;
    }
    // Puts the list in a navigation controller, so that a tap has somewhere to push to, and in the
    // key window, so that it gets a real size and can take touches. Work queued while appearing
    // runs in the first settle, work queued by the layout in the second; cells and frames are read
    // after that.
    void showList(const std::shared_ptr<StandardTableViewController>& list) {
        nav = ui::NavigationController::create(list);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
        list->view()->layoutIfNeeded();
        settle();
    }
    static std::vector<std::string> names(const std::vector<Value>& section) {
        std::vector<std::string> out;
        for (const auto& t : section) out.push_back(t["name"].stringValue());
        return out;
    }
};

TEST_F(TagListTest, GroupingByInitial) {
    defaults().setObject(Value::array({tag("rock"), tag("1Live"), tag("\xC3\xA9lectro"), tag("Pop"),
                                       tag("\xC3\xA4sthetik"), tag(""), tag("\xC3\x96ko"),
                                       tag("+plus"), tag("pop-punk"), tag("Jazz")}),
                         "radioGenres");
    auto list = tagList(true);
    showList(list);
    EXPECT_EQ(list->sectionIndexTitles(),
              (std::vector<std::string>{"#", "J", "P", "R", "\xC3\x84", "\xC3\x96"}));
    // An assertion that stops the test, because the lines below index into the sections and would
    // read past the end of a shorter vector.
    ASSERT_EQ(list->tagSections().size(), 6u);
    EXPECT_EQ(names(list->tagSections()[0]),
              (std::vector<std::string>{"+plus", "1Live", "\xC3\xA9lectro"}));
    EXPECT_EQ(names(list->tagSections()[2]), (std::vector<std::string>{"Pop", "pop-punk"}));
    EXPECT_EQ(list->tableView().numberOfSections(), 6);
}

// A grouped list insets its lines 15 points and colours its index in the brand green; a
// ranked list draws its lines across the whole row.
TEST_F(TagListTest, SeparatorInsetAndIndexColourFollowTheGrouping) {
    // Pop and Punk share an initial, so the grouped list has one section with two rows beside its
    // single-row sections B, J and R.
    defaults().setObject(
        Value::array({tag("Rock"), tag("Pop"), tag("Jazz"), tag("Blues"), tag("Punk")}),
        "radioGenres");
    struct Case {
        bool group;
        double inset;
    } cases[] = {{true, 15}, {false, 0}};
    for (const auto& c : cases) {
        auto list = tagList(c.group);
        showList(list);
        auto& table = list->tableView();
        // The first row that draws a line under it.
        std::shared_ptr<ui::TableViewCell> lined;
        // A visible index path may have no cell, and a cell may have no separator, so both are
        // checked before the row is taken.
        for (const auto& ip : table.indexPathsForVisibleRows())
            if (auto cell = table.cellForRowAtIndexPath(ip); cell && cell->separatorView()) {
                lined = cell;
                break;
            }
        ASSERT_TRUE(lined) << c.group;
        EXPECT_DOUBLE_EQ(lined->separatorView()->frame().minX(), c.inset) << c.group;
        // The index strip is looked for in the grouped case alone; the ranked case ends with its
        // inset.
        if (!c.group) continue;
        std::vector<const ui::Label*> index;
        // A std::function rather than a plain lambda, since the search has to call itself by name.
        // Text alone would not do, as a section header may also read "B"; the label must sit two
        // levels below the table among exactly four siblings, one each for B, J, P and R.
        std::function<void(const ui::View&)> find = [&](const ui::View& v) {
            auto* l = dynamic_cast<const ui::Label*>(&v);
            // The index: a strip of the table with one label per title.
            if (l && v.superview() && v.superview()->superview() == &table &&
                v.superview()->subviews().size() == list->sectionIndexTitles().size() &&
                l->text() == list->sectionIndexTitles().front())
                index.push_back(l);
            for (const auto& sub : v.subviews()) find(*sub);
        };
        find(table);
        ASSERT_EQ(index.size(), 1u);
        EXPECT_EQ(index[0]->textColor(), UIColorRadio::radioGreenColor());
    }
}

// The short version on a page: its header (name and "Show all") keeps its own height, and the
// first row starts below the name instead of covering its lower part.
TEST_F(TagListTest, TheShortVersionsFirstRowStartsBelowItsHeader) {
    // The last name is split into two literals because a hex escape takes in all hex digits that
    // follow: without the break, the "a" of "ais" would become part of \xA7.
    defaults().setObject(Value::array({tag("Deutsch"), tag("English"), tag("Fran\xC3\xA7" "ais")}),
                         "radioGenres");
    // The limit of six is above the three stored tags, so it cuts nothing here.
    auto list = tagList(false, 6);
    list->setModuleContentType(0);
    list->setIsLongVersion(false);
    list->setListName(std::string("Languages"));
    showList(list);
    auto& table = list->tableView();
    auto header = table.headerViewForSection(0);
    ASSERT_TRUE(header);
    ASSERT_FALSE(table.indexPathsForVisibleRows().empty());
    auto first = table.cellForRowAtIndexPath(table.indexPathsForVisibleRows().front());
    ASSERT_TRUE(first);
    const ui::Label* name = nullptr;
    std::function<void(const ui::View&)> find = [&](const ui::View& v) {
        if (auto* l = dynamic_cast<const ui::Label*>(&v); l && l->text() == "Languages") name = l;
        for (const auto& sub : v.subviews()) find(*sub);
    };
    find(*header);
    ASSERT_TRUE(name);
    // The label's frame is relative to its own parent, so its bounds are converted to the table's
    // coordinates before they are compared with the row's frame.
    const double nameBottom = name->convertRectToView(name->bounds(), &table).maxY();
    // Both checks are needed. If the header were too short and its name hung out below, the row
    // could start under the header's frame and still cover the name.
    EXPECT_GE(first->frame().minY(), nameBottom);
    EXPECT_GE(first->frame().minY(), header->frame().maxY());
}

TEST_F(TagListTest, LimitGroupsOnlyTheFirstSixSorted) {
    Value tags = Value::array();
    // Stored in reverse, so the test shows that sorting comes before the cut: a to f remain.
    // Cutting first would keep h to c and give the index C to H.
    for (const char* n : {"h", "g", "f", "e", "d", "c", "b", "a"}) tags.append(tag(n));
    defaults().setObject(tags, "radioGenres");
    auto list = tagList(true, 6);
    showList(list);
    EXPECT_EQ(list->sectionIndexTitles(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
}

TEST_F(TagListTest, WaitsForItsOwnCategory) {
    auto list = tagList(true);
    showList(list);
    ASSERT_TRUE(list->activityIndicator());
    EXPECT_TRUE(list->activityIndicator()->isAnimating());
    // The tags are stored before the notification is posted, since the list reads the defaults
    // when it is told of a change. This one names another category, so the list must stay empty
    // and keep its indicator turning.
    defaults().setObject(Value::array({tag("Rock")}), "radioTopics");
    foundation::NotificationCenter::defaultCenter().post(
        "TagListSaved", nullptr, Value::dictionary({{"tagCategory", "radioTopics"}}));
    settle();
    EXPECT_TRUE(list->tagSections().empty());
    EXPECT_TRUE(list->activityIndicator()->isAnimating());
    defaults().setObject(Value::array({tag("Rock")}), "radioGenres");
    foundation::NotificationCenter::defaultCenter().post(
        "TagListSaved", nullptr, Value::dictionary({{"tagCategory", "radioGenres"}}));
    settle();
    EXPECT_EQ(list->tagSections().size(), 1u);
    EXPECT_FALSE(list->activityIndicator()->isAnimating());
}

TEST_F(TagListTest, BadTagsAreSkipped) {
    // Three entries cannot be shown: a string, a number and a dictionary without a name. Each is
    // passed over by itself, and the valid tag between them still gets its section.
    defaults().setObject(Value::array({Value("not a tag"), Value(3), tag("Jazz"),
                                       Value::dictionary({{"systemName", "noname"}})}),
                         "radioGenres");
    auto list = tagList(true);
    showList(list);
    ASSERT_EQ(list->tagSections().size(), 1u);
    EXPECT_EQ(names(list->tagSections()[0]), std::vector<std::string>{"Jazz"});
    // Here the stored value as a whole is no array. The reload is called directly, without a
    // notification, and must also clear the Jazz section left from the first load.
    defaults().setObject(Value("garbage"), "radioGenres");
    list->setupForTagList();
    EXPECT_TRUE(list->tagSections().empty());
}

TEST_F(TagListTest, TappingATagOpensItsStationList) {
    // The two names differ in case so that the checks below can tell them apart: "Rock" becomes
    // the title, "rock" goes into the request.
    defaults().setObject(Value::array({tag("Rock", "rock")}), "radioGenres");
    auto list = tagList(true);
    showList(list);
    auto cell = list->tableView().cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    const auto b = cell->bounds();
    // Touches are sent in window coordinates, so the middle of the cell is converted from the
    // cell's own.
    const auto p = cell->convertPointToView({b.width() / 2, b.height() / 2}, window.get());
    window->sendTouch(1, ui::TouchPhase::Began, p);
    foundation::RunLoop::main().advance(0.05);
    window->sendTouch(1, ui::TouchPhase::Ended, p);
    settle(1);
    auto* stations = dynamic_cast<PlayableTableVC*>(nav->topViewController());
    ASSERT_TRUE(stations);
    EXPECT_EQ(stations->listName(), "Rock");
    EXPECT_EQ(stations->systemName(), std::optional<std::string>("rock"));
    EXPECT_EQ(stations->moduleListType(), 22);
    EXPECT_EQ(recording->count("tag rock genres 0 20 0"), 1u);
}

TEST_F(TagListTest, PlaylistBadgeForFourteenDaysWhileThePlaylistIsEmpty) {
    auto menu = StandardTableViewController::instantiate();
    menu->setModuleContentType(1);
    EXPECT_TRUE(menu->shouldShowNewLabelForUserPlaylist());
    // SetUp removed this key, so the date was written since then; the fourteen days count from it.
    EXPECT_TRUE(defaults().objectForKey(StandardTableViewController::kNewFlagDateKey).isDate());
    // Virtual time in seconds: 13 days are 1,123,200, still inside the fourteen.
    foundation::RunLoop::main().advance(13 * 86400);
    EXPECT_TRUE(menu->shouldShowNewLabelForUserPlaylist());
    // On day 13 the date alone would still show the badge, so the one episode in the playlist is
    // what hides it.
    auto e = main->insertNewObjectForEntityForName("PodcastEpisode");
    e->setValueForKey("id", Value("pl"));
    em->episodesInUserPlaylist()->addObject(e);
    save();
    EXPECT_FALSE(menu->shouldShowNewLabelForUserPlaylist());
    // The playlist is empty again, which leaves the date as the sole reason for the result: 13 + 2
    // = 15 days have passed.
    em->episodesInUserPlaylist()->removeObject(e);
    save();
    foundation::RunLoop::main().advance(2 * 86400);
    EXPECT_FALSE(menu->shouldShowNewLabelForUserPlaylist());
}

class TagListSnapshot : public TagListTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TagListSnapshot, GroupedList) {
    defaults().setObject(Value::array({tag("Rock"), tag("Pop"), tag("Jazz"), tag("Blues"),
                                       tag("80er"), tag("\xC3\x96sterreich"), tag("Punk")}),
                         "radioGenres");
    // Replaces the fixture's window to fix the picture's size. The style is set before the list is
    // shown, so its views are built in the appearance under test.
    window = ui::Window::create({0, 0, 390, 600});
    window->setOverrideUserInterfaceStyle(GetParam() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
    showList(tagList(true));
    settle(1);
    window->layoutIfNeeded();
    testing::expectMatchesReference(
        *ui::Renderer::snapshot(*window, 1),
        std::string("tag_list_grouped") + (GetParam() ? "_dark" : "_light"));
}

// The parameter is true for dark. It picks both the test's name and the suffix of the reference
// picture, so the two runs compare with different files.
INSTANTIATE_TEST_SUITE_P(Appearance, TagListSnapshot, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tunora::liststest
