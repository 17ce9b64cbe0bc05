#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/AlertController.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Renderer.h"
#include "ui/SheetPresentationController.h"
#include "ui/TabBarController.h"
#include "ui/Window.h"

using namespace ui;

namespace {
// A screen of stacked labels standing in for a list.
ViewController::Ptr listScreen(const std::string& title, int rows) {
    auto vc = std::make_shared<ViewController>();
    vc->setTitle(title);
    vc->setViewBuilder([rows](ViewController& self) {
        auto root = View::create({0, 0, 390, 844});
        root->setBackgroundColor(Color::white());
        for (int i = 0; i < rows; ++i) {
            auto label = std::make_shared<Label>();
            label->setText("Station " + std::to_string(i + 1));
            label->setFrame({16, 110 + 44.0 * i, 358, 43.5});
            root->addSubview(label);
            auto line = View::create({16, 110 + 44.0 * i + 43.5, 374, 0.5});
            line->setBackgroundColor(Color::white(0.8));
            root->addSubview(line);
        }
        self.setView(root);
    });
    return vc;
}

struct Case {
    const char* name;
    std::function<void(Window&)> build;
};

void checkAgainstReference(Window& window, const std::string& name) {
    foundation::RunLoop::main().advance(1);
    window.layoutIfNeeded();
    auto image = Renderer::snapshot(window, 1);
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    std::string actual = std::string(TEST_BINARY_DIR) + "/" + name + "_actual.png";
    std::ofstream(actual, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    auto reference =
        Image::fromFile(std::string(TEST_FIXTURES_DIR) + "/" + name + "_reference.png");
    ASSERT_TRUE(reference.ok()) << "reference missing; see " << actual;
    auto& ref = *reference.value();
    ASSERT_EQ(ref.pixelWidth(), image->pixelWidth());
    ASSERT_EQ(ref.pixelHeight(), image->pixelHeight());
    double mean = 0;
    long n = long(ref.pixelWidth()) * ref.pixelHeight();
    for (long i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            mean += std::abs(int((image->pixels()[i] >> (8 * c)) & 255) -
                             int((ref.pixels()[i] >> (8 * c)) & 255));
    mean /= double(n) * 4;
    // Small tolerance for font rasteriser differences between library versions.
    EXPECT_LT(mean, 1.0) << name;
}
}  // namespace

TEST(ControllerSnapshot, MatchesTheReviewedReferences) {
    Case cases[] = {
        {"navigation_stack",
         [](Window& w) {
             auto nav = NavigationController::create(listScreen("Radio", 4));
             w.setRootViewController(nav);
             auto detail = listScreen("Jazz", 6);
             detail->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Edit"));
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
             pc->setDetents({SheetPresentationController::Detent::medium()});
             pc->setPrefersGrabberVisible(true);
             root->presentViewController(sheet, false);
         }},
    };
    for (auto& c : cases) {
        foundation::ScopedVirtualClock clock;
        auto window = Window::create({0, 0, 390, 844});
        window->setSafeAreaInsets({47, 0, 34, 0});
        window->setBackgroundColor(Color::white());
        c.build(*window);
        checkAgainstReference(*window, c.name);
    }
}
