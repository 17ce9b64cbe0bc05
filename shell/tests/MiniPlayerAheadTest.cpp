// The mini player's bar of a launch that has played nothing yet: built on an idle turn after the
// first screen, so that the first play only shows it; once shown it names what plays.
#include <gtest/gtest.h>

#include <fstream>

#include "LaunchedShell.h"
#include "screens/details/StickyPlayerVC.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/Window.h"

namespace tunora::shelltest {
namespace {

class MiniPlayerAhead : public LaunchedShell {};

TEST_F(MiniPlayerAhead, IsBuiltBeforeTheFirstPlayAndShowsThePlayingStation) {
    ASSERT_TRUE(launch());
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    auto sticky = std::dynamic_pointer_cast<StickyPlayerVC>(tabs->stickyPlayer());
    ASSERT_TRUE(sticky) << "the mini player waits for the first play to be built";
    EXPECT_TRUE(sticky->isViewLoaded());
    EXPECT_FALSE(tabs->isStickyPlayerShown()) << "nothing was played: no bar";

    delegate->playStationWithSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(waitFor([&] { return tabs->isStickyPlayerShown(); }));
    EXPECT_EQ(tabs->stickyPlayer(), sticky) << "the bar built ahead is the one shown";
    auto station = EntityManager::sharedInstance().stationForSubdomain("radio-abendwind", 0);
    ASSERT_TRUE(station);
    const std::string name = station->valueForKey("name").stringValue();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(sticky->nameLabel().text(), name);
    ASSERT_TRUE(sticky->stationMO());
    EXPECT_EQ(sticky->stationMO()->valueForKey("subdomain").stringValue(), "radio-abendwind");

    // What the person sees, kept beside the test binary for a look.
    if (auto window = delegate->window()) {
        window->layoutIfNeeded();
        if (auto shot = ui::Renderer::snapshot(*window, 1))
            if (auto png = shot->pngData(); png.ok())
                std::ofstream(std::string(TEST_BINARY_DIR) + "/mini_player_ahead.png",
                              std::ios::binary)
                    .write(reinterpret_cast<const char*>(png.value().data()),
                           static_cast<long>(png.value().size()));
    }
}

}  // namespace
}  // namespace tunora::shelltest
