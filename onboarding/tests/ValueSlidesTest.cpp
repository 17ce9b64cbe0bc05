// The value slides: their texts from the configuration or the translations, and the paging
// on the virtual clock.
#include <algorithm>
#include <cmath>

#include "OnboardingTestSupport.h"
#include "foundation/Bundle.h"
#include "onboarding/OnboardingValueDetails.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"

namespace tunora {
namespace {

using testing::OnboardingTest;

std::string localized(const char* key) {
    return foundation::Bundle::mainBundle().localizedStringForKey(key, {}, "Onboarding");
}

class ValueSlidesTest : public OnboardingTest {
protected:
    OnboardingValueDetails::Ptr slides(const std::string& values) {
        remote(R"({"enabled":true,"screens":[{"id":"values","enabled":true)" + values + "}]}");
        apply();
        makeWindow();
        auto view = OnboardingValueDetails::create();
        view->setFrame({0, 0, 390, 844});
        window->addSubview(view);
        settle();
        return view;
    }
    // The times (seconds from the start) at which the slide changed within `seconds`.
    std::vector<int> changes(OnboardingValueDetails& view, int seconds) {
        std::vector<int> at;
        int last = view.picIndex();
        for (int t = 1; t <= seconds; ++t) {
            settle(1);
            if (view.picIndex() != last) at.push_back(t);
            last = view.picIndex();
        }
        return at;
    }
};

double luminance(const ui::Color& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

TEST_F(ValueSlidesTest, TheWordmarkReadsOnTheDarkPage) {
    auto view = slides("");
    constexpr double kScale = 2;
    auto shot = ui::Renderer::snapshot(*view, kScale);
    const auto& logo = *view->logoView();
    ASSERT_TRUE(logo.image());
    // The drawn logo (aspect fit); its wordmark is the part right of the round mark.
    const ui::Size own = logo.image()->size();
    const ui::Rect f = logo.frame();
    const double k = std::min(f.width() / own.width, f.height() / own.height);
    const ui::Rect drawn{f.midX() - own.width * k / 2, f.midY() - own.height * k / 2, own.width * k,
                         own.height * k};
    const ui::Color page = shot->pixelColor(int(f.minX() * kScale) + 2, int(f.minY() * kScale) + 2);
    const double lp = luminance(page);
    double best = 1;
    for (int y = int(drawn.minY() * kScale); y < int(drawn.maxY() * kScale); ++y)
        for (int x = int((drawn.minX() + drawn.width() * 0.34) * kScale);
             x < int(drawn.maxX() * kScale); ++x) {
            const double l = luminance(shot->pixelColor(x, y));
            best = std::max(best, (std::max(l, lp) + 0.05) / (std::min(l, lp) + 0.05));
        }
    EXPECT_GE(best, 4.5);
}

TEST_F(ValueSlidesTest, PagingIntervals) {
    struct Case {
        const char* name;
        std::string values;
        std::vector<int> changes;
    };
    const std::vector<Case> cases = {
        {"none: 4 s", "", {4, 8, 12}},
        {"7 s", R"(,"pagingIntervalSeconds":7)", {7}},
        {"0: 4 s", R"(,"pagingIntervalSeconds":0)", {4, 8, 12}},
        {"negative: 4 s", R"(,"pagingIntervalSeconds":-3)", {4, 8, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = slides(c.values);
        view->start();
        EXPECT_EQ(changes(*view, 13), c.changes);
        view->stop();
        EXPECT_TRUE(changes(*view, 8).empty());
        view->removeFromSuperview();
        window.reset();
    }
}

TEST_F(ValueSlidesTest, AfterTheLastSlideComesTheFirst) {
    auto view = slides("");
    view->start();
    std::vector<int> seen{view->picIndex()};
    for (int i = 0; i < 4; ++i) {
        settle(4);
        seen.push_back(view->picIndex());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_TRUE(view->pictureView()->image());
}

// The next slide's picture moves in from the trailing (right) edge while the one before moves
// out at the leading (left) edge; then only the new one is left, at its place.
TEST_F(ValueSlidesTest, ThePictureMovesInFromTheTrailingEdgeAndOutAtTheLeading) {
    auto view = slides("");
    view->start();
    auto& loop = foundation::RunLoop::main();
    constexpr double kMove = OnboardingValueDetails::kSlideSeconds;
    for (int slide = 1; slide <= 4; ++slide) {
        SCOPED_TRACE(slide);
        auto before = view->pictureView();
        const auto place = before->frame();
        // Up to the tick: the slide before stands at its place.
        settle(4 - (slide == 1 ? 0 : kMove) - 0.01);
        EXPECT_EQ(before->layer()->presentation().frame(), place);
        loop.advance(0.01);
        loop.runUntilIdle();
        ASSERT_EQ(view->picIndex(), slide % 4);
        auto after = view->pictureView();
        ASSERT_NE(after, before);
        ASSERT_TRUE(after->image());
        // Half way: the new picture right of its place, the old one left of it.
        loop.advance(kMove / 2);
        const double in = after->layer()->presentation().frame().origin.x;
        const double out = before->layer()->presentation().frame().origin.x;
        EXPECT_GT(in, place.origin.x + 20);
        EXPECT_LT(in, place.origin.x + view->bounds().size.width);
        EXPECT_LT(out, place.origin.x - 20);
        EXPECT_GT(out, place.origin.x - view->bounds().size.width);
        EXPECT_EQ(before->superview(), view.get());
        // Then only the new one is left, at the place.
        settle(kMove / 2);
        EXPECT_EQ(before->superview(), nullptr);
        EXPECT_EQ(after->superview(), view.get());
        EXPECT_EQ(after->layer()->presentation().frame(), place);
    }
}

TEST_F(ValueSlidesTest, TextsFallBackByEntry) {
    auto view = slides(
        R"(,"headline":"",
           "slides":[{"id":"car"},{"id":"car","description":"Second car"},{"id":"home","description":""},
                     {"id":"bus","description":"On the bus"},{"description":"No id"}])");
    EXPECT_EQ(OnboardingValueDetails::headline(),
              localized("All my favorite radios and podcasts in one app."));
    EXPECT_EQ(OnboardingValueDetails::slideText(0),
              localized("Use the app with Airplay or Chromecast at home"));
    // The first car entry has no text: the translation, not the second entry's.
    EXPECT_EQ(OnboardingValueDetails::slideText(1),
              localized("Use the app with CarPlay or Android Auto on the way"));
    EXPECT_EQ(OnboardingValueDetails::slideText(2), "On the bus");
    EXPECT_EQ(OnboardingValueDetails::slideText(3),
              localized("Use the app with Apple, Android or Fire TV at home"));
    EXPECT_EQ(view->slideLabel()->text(), OnboardingValueDetails::slideText(0));
}

}  // namespace
}  // namespace tunora
