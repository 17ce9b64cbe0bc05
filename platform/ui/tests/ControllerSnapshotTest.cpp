/*
 * Builds whole screens out of navigation, tab bar, sheet and table controllers and compares each
 * rendered window with a stored reference picture. The scenes use fixed texts, logos drawn in
 * memory and a virtual clock, and they present and push without animation, so the window is
 * captured in its final state. Each scene is set up in the same order: clock, window, safe area
 * and background first, then the controllers, then the comparison. Tables read their rows through
 * plain pointers to data sources, so a data source has to stay alive as long as its table may ask
 * for cells.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/LayoutConstraint.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/SearchBar.h"
#include "ui/SearchController.h"
#include "ui/SheetPresentationController.h"
#include "ui/TabBar.h"
#include "ui/TabBarController.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "LogoCell.h"
#include "SnapshotCheck.h"

using namespace ui;
using ui::tests::checkAgainstReference;

namespace {
// A screen of stacked labels standing in for a list.
ViewController::Ptr listScreen(const std::string& title, int rows) {
    auto vc = std::make_shared<ViewController>();
    vc->setTitle(title);
    // The builder can run after this function has returned, so the row count is captured by value.
    vc->setViewBuilder([rows](ViewController& self) {
        auto root = View::create({0, 0, 390, 844});
        root->setBackgroundColor(Color::white());
        for (int i = 0; i < rows; ++i) {
            auto label = std::make_shared<Label>();
            label->setText("Station " + std::to_string(i + 1));
            // Rows repeat every 44 points from y = 110: a label of 43.5 and a line of 0.5. The
            // second row's label starts at 154 and its line at 197.5.
            label->setFrame({16, 110 + 44.0 * i, 358, 43.5});
            root->addSubview(label);
            // The line starts at the text's left edge but runs to the right edge of the screen (16
            // + 374 = 390), while the label stops 16 points short of it.
            auto line = View::create({16, 110 + 44.0 * i + 43.5, 374, 0.5});
            line->setBackgroundColor(Color::white(0.8));
            root->addSubview(line);
        }
        self.setView(root);
    });
    return vc;
}

// A station row as the radio lists show it: logo, name, what plays now, a play button.
class StationCell : public TableViewCell {
public:
    explicit StationCell(const std::string& id) : TableViewCell(TableViewCellStyle::Default, id) {
        logo = std::make_shared<ImageView>();
        // Clipping is what makes the corner radius cut the square logo image.
        logo->setClipsToBounds(true);
        logo->layer()->setCornerRadius(6);
        name = std::make_shared<Label>();
        name->setFont(Font::boldSystemFontOfSize(16));
        detail = std::make_shared<Label>();
        detail->setFont(Font::systemFontOfSize(13));
        detail->setTextColor(Color::rgb255(110, 110, 115));
        play = Button::create();
        play->setImage(playIcon());
        // The explicit conversions give the braced list a single element type, which the loop
        // needs because the four pointers have different types.
        for (View::Ptr v : {View::Ptr(logo), View::Ptr(name), View::Ptr(detail), View::Ptr(play)})
            contentView()->addSubview(v);
    }
    // Works from the content view's size after the base class has laid it out. With a content view
    // of 390 by 72, the logo sits at y = 12, the button at (330, 14), and the texts start at x =
    // 76 with a width of 330 - 8 - 76 = 246.
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        Rect b = contentView()->bounds();
        double h = b.height();
        logo->setFrame({16, (h - 48) / 2, 48, 48});
        play->setFrame({b.width() - 16 - 44, (h - 44) / 2, 44, 44});
        // The text width is read from the button's frame, so the button has to be placed first.
        // Long titles are thereby kept 8 points clear of it.
        double x = 16 + 48 + 12, w = play->frame().minX() - 8 - x;
        name->setFrame({x, h / 2 - 21, w, 20});
        detail->setFrame({x, h / 2 + 2, w, 18});
    }
    static Image::Ptr playIcon() {
        // Parsed on the first call and shared by all cells after that. If parsing fails, the
        // result is a null image.
        static auto icon =
            Image::fromSVG(R"(<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28">)"
                           R"(<circle cx="14" cy="14" r="13" fill="#e0245e"/>)"
                           R"(<path d="M11 8.5 L20 14 L11 19.5 Z" fill="white"/></svg>)",
                           {28, 28}, 2);
        return icon.ok() ? icon.value() : nullptr;
    }
    std::shared_ptr<ImageView> logo;
    std::shared_ptr<Label> name, detail;
    std::shared_ptr<Button> play;
};

// Six fixed stations, with one title too long for its label, so the picture also covers
// truncation.
struct StationList : TableViewDataSource {
    struct Station {
        std::string name, playing;
        Color color;
        std::string initials;
    };
    std::vector<Station> stations = {
        {"Jazz FM", "Miles Davis - So What", Color::rgb255(36, 70, 140), "JZ"},
        {"Radio Nova", "Live from the studio", Color::rgb255(230, 120, 30), "NO"},
        {"Classic Waves", "Sonata in A major, a long title that does not fit",
         Color::rgb255(90, 40, 120), "CW"},
        {"Morning Talk", "News and weather", Color::rgb255(20, 130, 90), "MT"},
        {"Indie Hits", "New releases", Color::rgb255(200, 40, 60), "IH"},
        {"Lounge 24", "Chill-out all day", Color::rgb255(60, 60, 60), "LO"},
    };
    long numberOfRowsInSection(TableView&, long) override {
        return static_cast<long>(stations.size());
    }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        // The cast is unchecked. It holds because stationScreen registers "station" with a factory
        // that makes StationCell objects; another cell type under that identifier would be
        // undefined behaviour.
        auto cell = std::static_pointer_cast<StationCell>(table.dequeueReusableCell("station", ip));
        auto& s = stations[ip.row];
        // A dequeued cell may have shown another station, so the name, the detail and the logo are
        // all set on each call.
        cell->name->setText(s.name);
        cell->detail->setText(s.playing);
        // A logo drawn here so that the picture does not depend on installed files.
        ImageContext ctx({48, 48}, 2);
        ctx.fillRect({0, 0, 48, 48}, s.color);
        ctx.fillEllipse({12, 12, 24, 24}, Color::white(1, 0.85));
        cell->logo->setImage(ctx.image());
        return cell;
    }
};

ViewController::Ptr stationScreen(const std::string& title, StationList& list) {
    auto vc = std::make_shared<ViewController>();
    vc->setTitle(title);
    // The list is captured by reference and then handed to the table as a pointer, so the caller
    // must keep it alive beyond this call and for as long as the table is used.
    vc->setViewBuilder([&list](ViewController& self) {
        auto table = TableView::create({0, 0, 390, 844});
        table->registerCell(
            "station", [](const std::string& id) { return std::make_shared<StationCell>(id); });
        table->setRowHeight(72);
        table->setDataSource(&list);
        self.setView(table);
    });
    auto search = SearchController::create();
    search->searchBar()->setPlaceholder("Search stations");
    vc->navigationItem().setSearchController(search);
    // Keeps the search bar in the picture whatever the scroll position.
    vc->navigationItem().setHidesSearchBarWhenScrolling(false);
    return vc;
}

struct Case {
    const char* name;
    // Fills a prepared window with one scene. Whatever the scene needs later must be owned by the
    // window or have static lifetime, since the locals of build are gone when the picture is
    // taken.
    std::function<void(Window&)> build;
};

}  // namespace

TEST(ControllerSnapshot, MatchesTheReviewedReferences) {
    Case cases[] = {
        {"navigation_stack",
         [](Window& w) {
             auto nav = NavigationController::create(listScreen("Radio", 4));
             w.setRootViewController(nav);
             // Static because the table still points to it after this lambda has returned, when
             // the window is drawn.
             static StationList stations;
             auto detail = stationScreen("Jazz", stations);
             detail->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Edit"));
             // Pushed without animation, so the picture shows the detail screen at rest with its
             // back button leading to "Radio".
             nav->pushViewController(detail, false);
         }},
        {"tab_bar",
         [](Window& w) {
             auto tabs = TabBarController::create();
             auto a = listScreen("Radio", 3), b = listScreen("Podcasts", 2);
             b->tabBarItem().setBadgeValue(std::string("2"));
             tabs->setViewControllers({a, b, listScreen("Search", 1)});
             w.setRootViewController(tabs);
         }},
        {"action_sheet",
         [](Window& w) {
             auto root = listScreen("Radio", 4);
             w.setRootViewController(root);
             auto sheet = AlertController::create(std::string("Jazz FM"), std::nullopt,
                                                  AlertControllerStyle::ActionSheet);
             sheet->addAction(AlertAction::create("Share", AlertActionStyle::Default));
             sheet->addAction(AlertAction::create("Remove", AlertActionStyle::Destructive));
             sheet->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel));
             root->presentViewController(sheet, false);
         }},
        {"page_sheet",
         [](Window& w) {
             auto root = listScreen("Radio", 4);
             w.setRootViewController(root);
             auto sheet = listScreen("Sleep timer", 2);
             sheet->setModalPresentationStyle(ModalPresentationStyle::PageSheet);
             auto* pc = sheet->sheetPresentationController();
             // With medium as the only detent, the sheet has one possible resting height and the
             // presenting list stays visible above it.
             pc->setDetents({SheetPresentationController::Detent::medium()});
             pc->setPrefersGrabberVisible(true);
             root->presentViewController(sheet, false);
         }},
    };
    for (auto& c : cases) {
        foundation::ScopedVirtualClock clock;
        auto window = Window::create({0, 0, 390, 844});
        // Insets of 47 above and 34 below make the bars and sheets keep clear of the screen's
        // edges. They are set before the scene is built.
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::white());
        c.build(*window);
        checkAgainstReference(*window, c.name);
        // The same window is compared a second time at scale 2, so the scene is not rebuilt
        // between the two pictures.
        checkAgainstReference(*window, c.name, 2);
    }
}

namespace {
// A list screen as the application builds it: a tab bar, a navigation controller with a
// large title, a table of subtitle rows with disclosure indicators under a pinned section
// header, and the mini player above the tab bar.
struct ListRows : TableViewDataSource {
    // Thirty rows of 60 points make 1800, more than twice the 844 point window, so the list has
    // somewhere to scroll.
    long numberOfRowsInSection(TableView&, long) override { return 30; }
    std::optional<std::string> titleForHeaderInSection(TableView&, long) override {
        return std::string("FAVOURITES");
    }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("Station " + std::to_string(ip.row + 1));
        cell->detailTextLabel()->setText("Pop, rock and the news of the hour");
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

// Keeps the data source next to the table that points to it. The scene must stay in place after
// build: moving or copying it would leave the table pointing at the old rows.
struct ListScene {
    ListRows rows;
    TableView::Ptr table;
    std::shared_ptr<TabBarController> tabs;
    void build(Window& w, bool miniPlayer) {
        table = TableView::create({0, 0, 390, 844});
        table->registerCell("row", [](const std::string& id) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, id);
        });
        table->setRowHeight(60);
        table->setDataSource(&rows);
        auto list = std::make_shared<ViewController>();
        list->setTitle("Radio");
        list->setView(table);
        list->tabBarItem().setTitle(std::string("Radio"));
        auto other = listScreen("Podcasts", 2);
        tabs = TabBarController::create();
        auto nav = NavigationController::create(list);
        nav->tabBarItem().setTitle(std::string("Radio"));
        tabs->setViewControllers({nav, other});
        w.setRootViewController(tabs);
        // The tab bar's frame is read just below, so the controllers have to be laid out first.
        w.layoutIfNeeded();
        if (!miniPlayer) return;
        double barTop = tabs->tabBar().frame().minY();
        // The mini player is 64 points high and ends where the tab bar begins: a bar top of 760
        // would put it from 696 to 760.
        auto mini = View::create({0, barTop - 64, 390, 64});
        mini->setBackgroundColor(Color::withDark(Color::rgb255(240, 240, 245),
                                                 Color::rgb255(44, 44, 46)));
        auto title = std::make_shared<Label>(Rect{16, 20, 300, 24});
        title->setText("Jazz FM - Miles Davis, So What");
        mini->addSubview(title);
        // Inserted below the tab bar in drawing order, so the bar stays on top of it.
        tabs->view()->insertSubviewBelow(mini, &tabs->tabBar());
        // Adds the mini player's height to the bottom safe area, which lets the last rows scroll
        // clear of it. The layout that follows applies this before the caller asks for the largest
        // offset.
        tabs->view()->setAdditionalSafeAreaInsets({0, 0, 64, 0});
        w.layoutIfNeeded();
    }
};

using ui::tests::LogoCell;

// A thousand rows whose heights differ, for a table that measures its cells instead of using a
// fixed height.
struct LogoRows : TableViewDataSource {
    long numberOfRowsInSection(TableView&, long) override { return 1000; }
    TableViewCell::Ptr cellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        // Unchecked cast: it relies on "logo" being registered with a LogoCell factory, as the
        // test below does.
        auto cell = std::static_pointer_cast<LogoCell>(table.dequeueReusableCell("logo", ip));
        ImageContext ctx({48, 48}, 2);
        // The red part cycles through 36, 66, 96, 126 and 156, so neighbouring rows have different
        // logos.
        ctx.fillRect({0, 0, 48, 48}, Color::rgb255(36 + 30 * (ip.row % 5), 70, 140));
        ctx.fillEllipse({12, 12, 24, 24}, Color::white(1, 0.85));
        cell->logo->setImage(ctx.image());
        std::string text = "Station " + std::to_string(ip.row + 1);
        // Adds the phrase zero to three times in a cycle of four, so row heights vary. Row 500
        // gets none, since 500 % 4 is 0, and row 503 gets three.
        for (long i = 0; i < ip.row % 4; ++i) text += ", pop, rock and the news of the hour";
        cell->label->setText(text);
        return cell;
    }
};
}  // namespace

TEST(ControllerSnapshot, ListScreensAtScale2MatchTheReviewedReferences) {
    for (bool dark : {false, true}) {
        foundation::ScopedVirtualClock clock;
        auto window = Window::create({0, 0, 390, 844});
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::systemBackground());
        if (dark) {
            // The traits are copied, changed and set back as a whole, so the window's other traits
            // are kept. This happens before the scene is built, so its views start out dark.
            TraitCollection t = window->windowTraitCollection();
            t.userInterfaceStyle = UserInterfaceStyle::Dark;
            window->setTraitCollection(t);
        }
        ListScene scene;
        scene.build(*window, false);
        checkAgainstReference(*window, dark ? "list_dark" : "list_light", 2);
    }
    {
        foundation::ScopedVirtualClock clock;
        auto window = Window::create({0, 0, 390, 844});
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::white());
        ListScene scene;
        scene.build(*window, true);
        // The largest offset shows the end of the list, where the last row should stop above the
        // mini player. It is taken after build has laid out the window with the larger inset.
        scene.table->setContentOffset(scene.table->maximumContentOffset());
        checkAgainstReference(*window, "list_end_mini_player", 2);
    }
    {
        foundation::ScopedVirtualClock clock;
        auto window = Window::create({0, 0, 390, 844});
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::white());
        LogoRows rows;
        auto table = TableView::create({0, 0, 390, 844});
        table->registerCell("logo",
                            [](const std::string& id) { return std::make_shared<LogoCell>(id); });
        table->setRowHeight(TableViewAutomaticDimension);
        // Rows that have not been measured yet count as 44 points, so the content height changes
        // as real heights become known.
        table->setEstimatedRowHeight(44);
        table->setDataSource(&rows);
        auto vc = std::make_shared<ViewController>();
        vc->setView(table);
        window->setRootViewController(vc);
        window->layoutIfNeeded();
        // Through the list and back to a place in its middle.
        for (double y = 0; y < table->maximumContentOffset().y; y += 800) {
            table->setContentOffset({0, y});
            // Without a layout at each step, the cells there would not be created and measured
            // before the next jump.
            window->layoutIfNeeded();
        }
        // Row 500, shown as "Station 501", must land exactly at the top although the heights above
        // it were first estimated and then measured. An error in those sums would shift the
        // picture.
        table->scrollToRowAtIndexPath({0, 500}, TableViewScrollPosition::Top, false);
        checkAgainstReference(*window, "self_sizing", 2);
    }
}
