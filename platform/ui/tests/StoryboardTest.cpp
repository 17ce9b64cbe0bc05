/*
 * Registers two small storyboards and checks how scenes are created from them and how embed, show
 * and present segues run. A scene's factory attaches a view builder and segue templates; the view
 * is built on first use, the embed segue then runs, and viewDidLoad follows. The other segues run
 * when a test performs them by identifier. Scenes write to a log owned by the registering object,
 * which must therefore outlive them.
 */
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"
#include "ui/Window.h"

using namespace ui;

namespace {
using Log = std::vector<std::string>;

class PlayerScene : public ViewController {
public:
    std::shared_ptr<Label> titleLabel;  // outlet
    std::shared_ptr<View> container;    // outlet
    std::string stationName;
    // May stay null, as in the "Detail" scene, which then records nothing.
    Log* log = nullptr;

    void prepareForSegue(StoryboardSegue& segue, const std::any& sender) override {
        std::string what = "prepare " + segue.identifier();
        // The cast matches only a sender that holds exactly a std::string. An empty sender or a
        // const char* gives null, and the entry then has no suffix.
        if (auto* s = std::any_cast<std::string>(&sender)) what += " " + *s;
        // The suffix "outlets" proves that the view builder had already run when the segue was
        // prepared.
        if (log) log->push_back(what + (titleLabel ? " outlets" : ""));
        // Destinations can be plain view controllers, such as "Controls", so the cast may fail;
        // only a PlayerScene receives the station name.
        if (auto* detail = dynamic_cast<PlayerScene*>(segue.destinationViewController().get()))
            if (auto* s = std::any_cast<std::string>(&sender)) detail->stationName = *s;
    }

protected:
    void viewDidLoad() override {
        // The number of children shows whether the embed segue came first: it logs 1 if the
        // embedded controller was already added.
        if (log) log->push_back("viewDidLoad " + std::to_string(childViewControllers().size()));
    }
};

// Registration is global, so the destructor removes both storyboards to keep them out of later
// tests. The "Player" factory captures this object, and its scenes point at the log.
struct Boards {
    Log log;
    Boards() {
        Storyboard::registerScene("Radio", "Player", [this] {
            auto vc = std::make_shared<PlayerScene>();
            vc->log = &log;
            vc->setViewBuilder([](ViewController& self) {
                auto& scene = static_cast<PlayerScene&>(self);
                auto root = View::create({0, 0, 390, 844});
                scene.titleLabel = std::make_shared<Label>();
                scene.container = View::create({0, 500, 390, 200});
                root->addSubview(scene.titleLabel);
                root->addSubview(scene.container);
                scene.setView(root);
            });
            SegueTemplate embed;
            embed.identifier = "embedControls";
            embed.kind = SegueKind::Embed;
            embed.destination = "Controls";
            // The container is looked up when the segue runs, since the outlet is still null while
            // the template is being filled in.
            embed.container = [](ViewController& self) {
                return static_cast<PlayerScene&>(self).container;
            };
            vc->addSegue(embed);
            SegueTemplate show;
            show.identifier = "showDetail";
            // Naming a storyboard sends the lookup to another one; the embed template above leaves
            // it unset and finds "Controls" in its own.
            show.storyboard = "Modules";
            show.destination = "Detail";
            vc->addSegue(show);
            SegueTemplate present;
            present.identifier = "presentInfo";
            present.kind = SegueKind::Present;
            present.presentationStyle = ModalPresentationStyle::OverFullScreen;
            present.animated = false;
            // This destination is made directly and needs no registered scene.
            present.makeDestination = [] { return std::make_shared<ViewController>(); };
            vc->addSegue(present);
            return vc;
        });
        Storyboard::registerScene("Radio", "Controls", [] {
            auto vc = std::make_shared<ViewController>();
            vc->setTitle("controls");
            return vc;
        });
        Storyboard::setInitialScene("Radio", "Player");
        Storyboard::registerScene("Modules", "Detail",
                                  [] { return std::make_shared<PlayerScene>(); });
    }
    ~Boards() {
        Storyboard::unregisterStoryboard("Radio");
        Storyboard::unregisterStoryboard("Modules");
    }
};
}  // namespace

TEST(Storyboard, SceneIsBuiltWithOutletsAndItsEmbedSegueRunsWhenTheViewLoads) {
    Boards boards;
    auto board = Storyboard::storyboardWithName("Radio");
    ASSERT_NE(board, nullptr);
    auto vc = std::dynamic_pointer_cast<PlayerScene>(board->instantiateInitialViewController());
    ASSERT_NE(vc, nullptr);
    EXPECT_EQ(vc->storyboard(), board);
    // Nothing is built before the view is asked for.
    EXPECT_FALSE(vc->isViewLoaded());
    EXPECT_EQ(vc->titleLabel, nullptr);
    // The first request for the view runs the builder, then the embed segue, then viewDidLoad.
    vc->view();
    ASSERT_NE(vc->titleLabel, nullptr);
    EXPECT_EQ(vc->titleLabel->superview(), vc->view().get());
    // The embed segue ran with the outlets set and before viewDidLoad.
    EXPECT_EQ(boards.log, (Log{"prepare embedControls outlets", "viewDidLoad 1"}));
    ASSERT_EQ(vc->childViewControllers().size(), 1u);
    auto& child = vc->childViewControllers().front();
    EXPECT_EQ(child->title(), "controls");
    EXPECT_EQ(child->view()->superview(), vc->container.get());
    // The embedded view fills its container's bounds, so its origin is 0, 0 although the container
    // itself sits at y = 500.
    EXPECT_EQ(child->view()->frame(), (Rect{0, 0, 390, 200}));
}

// Covers the three lookups that can miss: a storyboard and a scene give null, a segue gives false.
TEST(Storyboard, UnknownNamesGiveNothing) {
    Boards boards;
    EXPECT_EQ(Storyboard::storyboardWithName("Nowhere"), nullptr);
    EXPECT_EQ(Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("X"),
              nullptr);
    auto vc =
        Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("Player");
    EXPECT_FALSE(vc->performSegueWithIdentifier("noSuchSegue"));
}

TEST(Storyboard, ShowSeguePushesAfterPrepareWithTheSender) {
    foundation::ScopedVirtualClock clock;
    Boards boards;
    auto vc = std::static_pointer_cast<PlayerScene>(
        Storyboard::storyboardWithName("Radio")->instantiateViewControllerWithIdentifier("Player"));
    auto nav = NavigationController::create(vc);
    auto window = Window::create({0, 0, 390, 844});
    window->setRootViewController(nav);
    // The view has loaded by now and logged its embed segue; clearing leaves only what the show
    // segue adds.
    boards.log.clear();
    EXPECT_TRUE(vc->performSegueWithIdentifier("showDetail", std::string("Jazz FM")));
    EXPECT_EQ(boards.log, (Log{"prepare showDetail Jazz FM outlets"}));
    auto* detail = dynamic_cast<PlayerScene*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->stationName, "Jazz FM");
    // The pushed controller belongs to the storyboard it was created from, not to that of the
    // scene that showed it.
    EXPECT_EQ(detail->storyboard()->name(), "Modules");
    // Ends the push before the present segue is tried.
    nav->finishTransition();

    // A present segue sets the destination's style.
    EXPECT_TRUE(detail->performSegueWithIdentifier("presentInfo") == false);
    // The same identifier fails on the detail scene, whose factory adds no segues, and works on
    // the player. The presentation is then found on the navigation controller.
    EXPECT_TRUE(vc->performSegueWithIdentifier("presentInfo"));
    ASSERT_NE(nav->presentedViewController(), nullptr);
    EXPECT_EQ(nav->presentedViewController()->modalPresentationStyle(),
              ModalPresentationStyle::OverFullScreen);
}
