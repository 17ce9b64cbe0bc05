// The partner page's navigation policy and which opener runs: followed links away from the
// brand's hosts go to the desktop browser, everything else stays in the page.
#include <gtest/gtest.h>

#include <set>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "screens/details/PartnerVC.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/ProgramLauncher.h"
#include "ui/Window.h"

namespace tunora::testing {
namespace {

using foundation::URL;

class PartnerVCRecordingLauncher : public ui::ProgramLauncher {
public:
    bool launch(const std::vector<std::string>& argv, const std::string&) override {
        opened.push_back(argv.back());
        return true;
    }
    bool isAvailable(const std::string&) const override { return true; }
    std::vector<std::string> opened;
};

ui::NavigationAction action(const char* url, ui::NavigationType type) {
    return {*URL::fromString(url), type};
}

TEST(PartnerVCTest, PolicyTable) {
    using T = ui::NavigationType;
    using P = ui::NavigationActionPolicy;
    struct Case {
        const char* url;
        T type;
        P policy;
    } cases[] = {
        {"https://www.tunora.de/partner/page", T::LinkActivated, P::Allow},
        {"https://www.tunora.de/partner?a=1&openInBrowser=true", T::LinkActivated, P::Cancel},
        {"https://partner.example.com/offer", T::LinkActivated, P::Cancel},
        {"https://a.tunora.evil.example/offer", T::LinkActivated, P::Cancel},
        {"mailto:hello@tunora.de", T::LinkActivated, P::Cancel},
        // A redirect the page's own script makes stays in the page, whatever its host.
        {"https://partner.example.com/landing", T::Other, P::Allow},
        {"https://partner.example.com/form", T::FormSubmitted, P::Allow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PartnerVC::policyForNavigationAction(action(c.url, c.type)), c.policy) << c.url;
}

TEST(PartnerVCTest, CancelledLinksOpenOnTheDesktopAndOurOwnSchemeDoesNot) {
    foundation::ScopedVirtualClock clock;
    ui::Application::shared().resetForTesting();
    auto launcher = std::make_shared<PartnerVCRecordingLauncher>();
    ui::Application::shared().setLauncher(launcher);
    auto page = std::make_shared<PartnerVC>();
    page->setRequest(*URL::fromString("https://www.tunora.de/partner"));
    auto nav = ui::NavigationController::create(std::make_shared<ui::ViewController>());
    auto window = ui::Window::create({0, 0, 390, 844});
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(page, false);
    foundation::RunLoop::main().runUntilIdle();
    foundation::RunLoop::main().advance(1);
    // The page itself was allowed: it opened on the desktop and the spinner stopped.
    EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://www.tunora.de/partner"});
    EXPECT_FALSE(page->activityIndicator().isAnimating());

    launcher->opened.clear();
    for (const char* link :
         {"https://partner.example.com/offer", "mailto:hello@tunora.de",
          "tunora://www.tunora.de/s/radio-abendwind", "https://www.tunora.de/a"}) {
        page->webView().activateLink(*URL::fromString(link));
        foundation::RunLoop::main().runUntilIdle();
        foundation::RunLoop::main().advance(1);
    }
    // Foreign links by the cancelling policy, the brand's link by the allowed load; our own
    // scheme never reaches the link handler from here.
    EXPECT_EQ(launcher->opened,
              (std::vector<std::string>{"https://partner.example.com/offer",
                                        "mailto:hello@tunora.de", "https://www.tunora.de/a"}));

    // Close goes back to the page that pushed it.
    page->closeButtonAction();
    foundation::RunLoop::main().advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    window->setRootViewController(nullptr);
    foundation::RunLoop::main().runUntilIdle();
    ui::Application::shared().resetForTesting();
}

}  // namespace
}  // namespace tunora::testing
