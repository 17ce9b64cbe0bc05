#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/GradientLayer.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/ShapeLayer.h"
#include "ui/TextView.h"
#include "ui/View.h"
#include "ui/VisualEffectView.h"

using namespace ui;

namespace {

std::string renderFixture(const std::string& name) {
    return std::string(TEST_FIXTURES_DIR) + "/" + name;
}

// A small scene: a gradient header with a title, a rounded shadowed card with an image
// and two labels, a bordered pill and a view masked by a shape.
View::Ptr makeScene() {
    auto root = View::create({0, 0, 200, 160});
    root->setBackgroundColor(Color::white(245 / 255.0));

    auto header = View::create({0, 0, 200, 44});
    auto gradient = GradientLayer::create();
    gradient->setFrame({0, 0, 200, 44});
    gradient->setColors(
        {Color::rgb255(55, 57, 58), Color::rgb255(55, 57, 58), Color::rgb255(27, 28, 26)});
    gradient->setLocations({0, 0.04, 1});
    header->layer()->insertSublayer(gradient, 0);
    root->addSubview(header);
    auto title = std::make_shared<Label>(Rect{12, 0, 176, 44});
    title->setText("Tunora Radio");
    title->setFont(*Font::fontWithName("DINOffcPro-Bold", 18));
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::Center);
    header->addSubview(title);

    auto card = View::create({12, 56, 176, 60});
    card->setBackgroundColor(Color::white());
    card->layer()->setCornerRadius(8);
    card->layer()->setShadowColor(Color::black());
    card->layer()->setShadowOpacity(0.3);
    card->layer()->setShadowRadius(4);
    card->layer()->setShadowOffset({0, 2});
    root->addSubview(card);

    auto logo = std::make_shared<ImageView>(Rect{8, 8, 44, 44});
    logo->setImage(Image::fromFile(renderFixture("red_blue.png")).value());
    logo->setContentMode(ContentMode::ScaleAspectFill);
    logo->setClipsToBounds(true);
    logo->layer()->setCornerRadius(4);
    card->addSubview(logo);

    auto name = std::make_shared<Label>(Rect{60, 10, 108, 20});
    name->setText("Station name that is long");
    name->setFont(Font::systemFontOfSize(14));
    name->setTextColor(Color::rgb255(41, 43, 47));
    card->addSubview(name);
    auto detail = std::make_shared<Label>(Rect{60, 32, 108, 18});
    detail->setText("Pop, Rock");
    detail->setFont(*Font::fontWithName("DINOffcPro-Light", 13));
    detail->setTextColor(Color::rgb255(41, 43, 47, 0.4));
    card->addSubview(detail);

    auto pill = View::create({12, 126, 80, 24});
    pill->layer()->setCornerRadius(12);
    pill->layer()->setBorderWidth(1);
    pill->layer()->setBorderColor(Color::rgb255(67, 198, 30));
    pill->setBackgroundColor(Color::rgb255(67, 198, 30, 0.15));
    root->addSubview(pill);

    auto masked = View::create({108, 126, 80, 24});
    masked->setBackgroundColor(Color::rgb255(225, 67, 0));
    auto shape = ShapeLayer::create();
    shape->setPath(
        BezierPath::roundedRect({0, 0, 80, 24}, MinXMinYCorner | MaxXMaxYCorner, {12, 12}));
    masked->layer()->setMask(shape);
    root->addSubview(masked);
    return root;
}

// Mean absolute difference per channel (0..255) and the largest one.
void compare(const Image& a, const Image& b, double& mean, int& worst) {
    mean = 0;
    worst = 0;
    long n = long(a.pixelWidth()) * a.pixelHeight();
    for (long i = 0; i < n; ++i) {
        std::uint32_t x = a.pixels()[i], y = b.pixels()[i];
        for (int c = 0; c < 4; ++c) {
            int d = std::abs(int((x >> (8 * c)) & 255) - int((y >> (8 * c)) & 255));
            mean += d;
            worst = std::max(worst, d);
        }
    }
    mean /= double(n) * 4;
}

}  // namespace

TEST(Renderer, SceneMatchesTheReviewedReference) {
    auto scene = makeScene();
    auto image = Renderer::snapshot(*scene, 2);
    ASSERT_EQ(image->pixelWidth(), 400);
    ASSERT_EQ(image->pixelHeight(), 320);
    auto png = image->pngData();
    ASSERT_TRUE(png.ok());
    std::ofstream(std::string(TEST_BINARY_DIR) + "/scene_actual.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    auto reference = Image::fromFile(renderFixture("scene_reference.png"));
    ASSERT_TRUE(reference.ok()) << "reference missing; see " << TEST_BINARY_DIR
                                << "/scene_actual.png";
    ASSERT_EQ(reference.value()->pixelWidth(), 400);
    double mean;
    int worst;
    compare(*image, *reference.value(), mean, worst);
    // Small tolerance for font rasteriser differences between library versions.
    EXPECT_LT(mean, 1.0) << "worst channel difference " << worst;
}

// A mask that is one opaque rectangle is drawn as a clip: the same pixels as the general
// path through a mask group, for a plain, a translucent and a scaled layer.
TEST(Renderer, AnOpaqueRectangleMaskLetsThroughWhatTheGeneralMaskDoes) {
    auto scene = [](bool generalPath, double alpha, double scale) {
        auto root = View::create({0, 0, 120, 90});
        root->setBackgroundColor(Color::white());
        auto masked = View::create({10, 10, 100, 70});
        masked->setBackgroundColor(Color::rgb255(30, 120, 200));
        masked->setAlpha(alpha);
        masked->setTransform(AffineTransform::scale(scale, scale));
        auto inner = View::create({-20, 30, 80, 60});
        inner->setBackgroundColor(Color::rgb255(225, 67, 0));
        masked->addSubview(inner);
        auto mask = View::create({12.5, -40, 60, 95});
        mask->setBackgroundColor(Color::black());
        // A sublayer that draws nothing makes the mask take the general path.
        if (generalPath) mask->addSubview(View::create({0, 0, 1, 1}));
        masked->setMaskView(mask);
        root->addSubview(masked);
        return root;
    };
    for (double alpha : {1.0, 0.6})
        for (double scale : {1.0, 0.8}) {
            auto fast = Renderer::snapshot(*scene(false, alpha, scale), 2);
            auto general = Renderer::snapshot(*scene(true, alpha, scale), 2);
            double mean;
            int worst;
            compare(*fast, *general, mean, worst);
            EXPECT_LT(mean, 0.05) << "alpha " << alpha << " scale " << scale;
            EXPECT_LE(worst, 2) << "alpha " << alpha << " scale " << scale;
            // Something was masked away and something let through.
            auto at = [&](int x, int y) { return fast->pixels()[y * fast->pixelWidth() + x]; };
            EXPECT_NE(at(2 * 60, 2 * 40), at(2 * 15, 2 * 40));
        }
}

// A translucent view whose one subview paints a single picture (a carousel's faded side logo)
// is drawn without a group of its own: the same pixels as through the group, which a second,
// empty subview forces, whether the picture is an image view's or a layer's contents, drawn
// from its kept image or directly at a scale that changes.
TEST(Renderer, ATranslucentViewHoldingOnePictureLooksAsThroughItsGroup) {
    const auto logo = Image::fromFile(renderFixture("red_blue.png")).value();
    struct Case {
        bool contents;
        double alpha, scale, radius;
    };
    const Case cases[] = {{false, 0.4, 1, 4},
                          {false, 0.75, 0.83, 4},
                          {false, 0.6, 1, 0},
                          {true, 0.4, 1, 4},
                          {true, 0.75, 0.83, 0}};
    auto scene = [&](const Case& c, bool group) {
        auto root = View::create({0, 0, 120, 90});
        root->setBackgroundColor(Color::rgb255(30, 34, 48));
        auto item = View::create({20.25, 10, 70, 70});
        item->setAlpha(c.alpha);
        item->setTransform(AffineTransform::scale(c.scale, c.scale));
        item->layer()->setCornerRadius(c.radius);
        item->setClipsToBounds(c.radius > 0);
        if (c.contents) {
            auto picture = View::create({-4, -4, 78, 78});
            picture->layer()->setContents(logo);
            item->addSubview(picture);
        } else {
            auto picture = std::make_shared<ImageView>(Rect{-4, -4, 78, 78});
            picture->setImage(logo);
            item->addSubview(picture);
        }
        if (group) item->addSubview(View::create({0, 0, 1, 1}));
        root->addSubview(item);
        return root;
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.contents ? "contents" : "image view") + " alpha " +
                                 std::to_string(c.alpha) + " scale " + std::to_string(c.scale);
        // A first drawing and one of changed content (from a kept image, or one drawn over),
        // and a drawing without kept images.
        auto frames = [&](bool group) {
            auto root = scene(c, group);
            Renderer renderer(2);
            std::vector<Image::Ptr> drawn{renderer.render(*root)};
            root->subviews()[0]->subviews()[0]->setNeedsDisplay();
            drawn.push_back(renderer.render(*root));
            drawn.push_back(Renderer::snapshot(*root, 2));
            return drawn;
        };
        const auto fast = frames(false), general = frames(true);
        for (std::size_t i = 0; i < fast.size(); ++i) {
            double mean;
            int worst;
            compare(*fast[i], *general[i], mean, worst);
            EXPECT_LT(mean, 0.05) << what << " drawing " << i;
            EXPECT_LE(worst, 2) << what << " drawing " << i;
        }
        // The picture shows, faded over the background.
        const Color middle = fast.back()->pixelColor(2 * 55, 2 * 45);
        EXPECT_GT(std::fabs(middle.r - 30 / 255.0) + std::fabs(middle.b - 48 / 255.0), 0.05)
            << what;
    }
}

TEST(Renderer, DrawsLayerPropertiesWhereExpected) {
    auto scene = makeScene();
    auto img = Renderer::snapshot(*scene, 2);
    auto px = [&](double x, double y) { return img->pixelColor(int(x * 2), int(y * 2)); };
    // Root background, gradient top and bottom, the card's white, the masked cut corner.
    EXPECT_NEAR(px(100, 150).r, 245 / 255.0, 0.01);
    EXPECT_NEAR(px(2, 40).r, 28 / 255.0, 0.03);
    EXPECT_NEAR(px(2, 1).r, 55 / 255.0, 0.03);
    EXPECT_NEAR(px(100, 112).g, 1.0, 0.01);
    EXPECT_NEAR(px(109, 127).r, 245 / 255.0, 0.02);  // rounded away by the mask
    EXPECT_NEAR(px(186, 127).r, 225 / 255.0, 0.02);  // square corner kept
    // The shadow darkens just below the card; the corner outside the radius is not white.
    EXPECT_LT(px(100, 118).r, 235 / 255.0);
    EXPECT_LT(px(12.5, 56.5).g, 0.99);
    // The logo is clipped to its rounded rectangle.
    EXPECT_NEAR(px(30, 86).r, 1.0, 0.02);
}

TEST(Renderer, RedrawsOnlyWhatChanged) {
    auto scene = makeScene();
    Renderer renderer(2);
    auto first = renderer.render(*scene);
    EXPECT_EQ(renderer.lastDamage(), Rect(0, 0, 200, 160));
    auto again = renderer.render(*scene);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(renderer.lastDamage().isEmpty());
    View* pill = scene->subviews()[2].get();
    pill->setBackgroundColor(Color(0, 0, 1));
    auto changed = renderer.render(*scene);
    EXPECT_NE(changed, first);
    Rect d = renderer.lastDamage();
    EXPECT_TRUE(d.intersects(pill->frame()));
    EXPECT_LT(d.size.width * d.size.height, 200 * 160 / 4);
    // The partial redraw equals a full drawing.
    auto full = Renderer::snapshot(*scene, 2);
    double mean;
    int worst;
    compare(*changed, *full, mean, worst);
    EXPECT_EQ(worst, 0);
    // Removing a view damages where it was.
    scene->subviews()[3]->removeFromSuperview();
    renderer.render(*scene);
    EXPECT_TRUE(renderer.lastDamage().intersects(Rect(108, 126, 80, 24)));
}

// A frame looks only at the branches in which something changed: a label changing inside
// the card visits the root, the card and the label, not the header, the pill or the rest of
// the card; a frame of no change visits nothing.
TEST(Renderer, AFrameVisitsOnlyTheBranchesInWhichSomethingChanged) {
    auto scene = makeScene();
    Renderer renderer(2);
    renderer.render(*scene);
    const std::size_t all = renderer.lastVisitedLayers();
    EXPECT_GE(all, 10u);
    renderer.render(*scene);
    EXPECT_EQ(renderer.lastVisitedLayers(), 0u);

    auto detail = std::static_pointer_cast<Label>(scene->subviews()[1]->subviews()[2]);
    detail->setText("Jazz");
    auto frame = renderer.render(*scene);
    EXPECT_EQ(renderer.lastVisitedLayers(), 3u);
    EXPECT_TRUE(
        renderer.lastDamage().intersects(detail->convertRectToView(detail->bounds(), scene.get())));
    double mean;
    int worst;
    compare(*frame, *Renderer::snapshot(*scene, 2), mean, worst);
    EXPECT_EQ(worst, 0);
}

// Whatever changed, and however deep, the frame drawn over the kept one equals a full frame.
TEST(Renderer, EachKindOfChangeDrawsAsAFullFrame) {
    foundation::ScopedVirtualClock clock;
    auto scene = makeScene();
    View* header = scene->subviews()[0].get();
    View* card = scene->subviews()[1].get();
    View* pill = scene->subviews()[2].get();
    View* masked = scene->subviews()[3].get();
    View::Ptr logo = card->subviews()[0];
    Renderer renderer(2);
    renderer.render(*scene);
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a deep layer's colour", [&] { logo->setBackgroundColor(Color(0, 0, 1)); }},
        {"a branch taken out", [&] { card->subviews()[2]->removeFromSuperview(); }},
        {"a layer moved under another",
         [&] {
             logo->removeFromSuperview();
             pill->addSubview(logo);
             logo->setFrame({2, 2, 20, 20});
         }},
        {"a mask's shape",
         [&] {
             auto shape = std::static_pointer_cast<ShapeLayer>(masked->layer()->mask());
             shape->setPath(BezierPath::roundedRect({0, 0, 40, 24}, AllCorners, {6, 6}));
         }},
        {"a hidden branch shown again",
         [&] {
             header->setHidden(true);
             renderer.render(*scene);
             header->setHidden(false);
         }},
        {"a deep layer half-way through an animation",
         [&] {
             View::animate(1, [&] { logo->setAlpha(0.2); });
             foundation::RunLoop::main().advance(0.5);
         }},
        {"the same animation further on", [&] { foundation::RunLoop::main().advance(0.25); }},
        {"a branch added",
         [&] {
             auto dot = View::create({150, 60, 10, 10});
             dot->setBackgroundColor(Color(0, 0.6, 0));
             card->addSubview(dot);
         }},
    };
    for (const auto& c : cases) {
        c.change();
        auto kept = renderer.render(*scene);
        double mean;
        int worst;
        // A full frame of a new renderer (drawn through the same content caches).
        Renderer full(2);
        compare(*kept, *full.render(*scene), mean, worst);
        EXPECT_EQ(worst, 0) << c.what;
    }
}

// A blur reads every pixel under its whole box: a change over a part of it (a scrolling title
// over the mini-player's blurred backdrop) draws the blur again over its whole box, or the
// part would blur the kept frame's already blurred and tinted pixels and come out darker.
TEST(Renderer, AChangeOverABlurDrawsTheBlurAsAFullFrameDoes) {
    auto root = View::create({0, 0, 200, 60});
    root->setBackgroundColor(Color(0.3, 0.2, 0.4));
    auto glow = View::create({60, 0, 80, 60});
    glow->setBackgroundColor(Color(0.9, 0.8, 0.1));
    root->addSubview(glow);
    root->addSubview(VisualEffectView::create(BlurEffect(BlurEffectStyle::Dark), {0, 0, 200, 60}));
    auto title = std::make_shared<Label>(Rect{70, 30, 100, 20});
    title->setTextColor(Color::white());
    title->setText("Paper Harbor");
    root->addSubview(title);
    Renderer renderer(2);
    renderer.render(*root);
    for (const char* text : {"Stadt im Nebel", "Paper Harbor - Stadt im Nebel"}) {
        title->setText(text);
        auto kept = renderer.render(*root);
        EXPECT_FALSE(renderer.lastDamage().isEmpty());
        double mean;
        int worst;
        Renderer full(2);
        compare(*kept, *full.render(*root), mean, worst);
        EXPECT_EQ(worst, 0) << text;
    }
}

// A change drawn over a blur (the mini-player's equalizer, eight frames a second) leaves
// what lies under the blur as it was: the frame draws only the change, over the blur's
// earlier reading of its backdrop. A change under the blur has it read its backdrop again,
// and a snapshot drawn between two frames does not take the window's reading away.
TEST(Renderer, AChangeOverABlurDrawsOnlyTheChangeAndAChangeUnderItTheWholeBlur) {
    auto root = View::create({0, 0, 200, 60});
    root->setBackgroundColor(Color(0.3, 0.2, 0.4));
    auto glow = View::create({60, 0, 80, 60});
    glow->setBackgroundColor(Color(0.9, 0.8, 0.1));
    root->addSubview(glow);
    auto blur = VisualEffectView::create(BlurEffect(BlurEffectStyle::Dark), {0, 0, 200, 60});
    root->addSubview(blur);
    auto bars = View::create({10, 20, 12, 20});
    bars->setBackgroundColor(Color(1, 1, 1));
    blur->contentView()->addSubview(bars);
    auto badge = View::create({170, 20, 20, 20});
    badge->setBackgroundColor(Color(0.2, 0.9, 0.3));
    root->addSubview(badge);
    Renderer renderer(2);
    renderer.render(*root);
    auto matchesFullFrame = [&](const Image& kept, const char* what) {
        double mean;
        int worst;
        Renderer full(2);
        compare(kept, *full.render(*root), mean, worst);
        EXPECT_EQ(worst, 0) << what;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool wholeBlur;
    };
    const std::vector<Case> cases = {
        {"inside the blur",
         [&] {
             bars->setFrame({10, 30, 12, 10});
         },
         false},
        {"again, after a snapshot",
         [&] {
             Renderer::snapshot(*root, 1);
             bars->setBackgroundColor(Color(0.8, 0.8, 1));
         },
         false},
        {"over the blur", [&] { badge->setBackgroundColor(Color(0.9, 0.2, 0.3)); }, false},
        {"under the blur", [&] { glow->setBackgroundColor(Color(0.1, 0.8, 0.9)); }, true},
        {"under and inside",
         [&] {
             glow->setFrame({80, 0, 80, 60});
             bars->setFrame({10, 20, 12, 20});
         },
         true},
    };
    for (const auto& c : cases) {
        c.change();
        auto kept = renderer.render(*root);
        const Rect damage = renderer.lastDamage();
        EXPECT_FALSE(damage.isEmpty()) << c.what;
        EXPECT_EQ(damage.width() >= 200, c.wholeBlur) << c.what;
        matchesFullFrame(*kept, c.what);
    }
}

// What a clipping ancestor hides (a module scrolled out of its page) or a hidden one holds
// neither damages the frame nor asks for frames while it animates; once it comes into view
// it is drawn as a full drawing would draw it.
TEST(Renderer, ChangesAndAnimationsNobodyCanSeeCostNoDrawing) {
    foundation::ScopedVirtualClock clock;
    auto root = View::create({0, 0, 200, 200});
    root->setBackgroundColor(Color::white());
    auto page = View::create({0, 0, 200, 100});
    page->setClipsToBounds(true);
    root->addSubview(page);
    auto below = View::create({20, 140, 60, 40});  // inside the window, outside the page
    below->setBackgroundColor(Color(1, 0, 0));
    page->addSubview(below);
    auto folded = View::create({100, 10, 80, 60});
    folded->setHidden(true);
    page->addSubview(folded);
    auto inFolded = View::create({0, 0, 40, 40});
    inFolded->setBackgroundColor(Color(0, 1, 0));
    folded->addSubview(inFolded);
    Renderer renderer(1);
    renderer.render(*root);

    below->setBackgroundColor(Color(0, 0, 1));
    inFolded->setBackgroundColor(Color(0, 0, 0));
    renderer.render(*root);
    EXPECT_TRUE(renderer.lastDamage().isEmpty());
    View::animate(1, [&] {
        below->setAlpha(0.3);
        inFolded->setAlpha(0.3);
    });
    renderer.render(*root);
    EXPECT_FALSE(renderer.lastHadAnimations());
    EXPECT_TRUE(renderer.lastDamage().isEmpty());

    // Scrolled into view, mid-animation: drawn where it now is, as a full drawing draws it.
    page->setBounds({0, 100, 200, 100});
    auto partial = renderer.render(*root);
    EXPECT_TRUE(renderer.lastHadAnimations());
    EXPECT_TRUE(renderer.lastDamage().intersects(Rect(20, 40, 60, 40)));
    double mean;
    int worst;
    compare(*partial, *Renderer::snapshot(*root, 1), mean, worst);
    EXPECT_EQ(worst, 0);
}

TEST(Renderer, HiddenAndTransparentViewsAreNotDrawn) {
    auto root = View::create({0, 0, 10, 10});
    root->setBackgroundColor(Color::white());
    auto red = View::create({0, 0, 10, 10});
    red->setBackgroundColor(Color(1, 0, 0));
    root->addSubview(red);
    EXPECT_NEAR(Renderer::snapshot(*root, 1)->pixelColor(5, 5).g, 0.0, 0.01);
    red->setAlpha(0.5);
    EXPECT_NEAR(Renderer::snapshot(*root, 1)->pixelColor(5, 5).g, 0.5, 0.01);
    red->setHidden(true);
    EXPECT_NEAR(Renderer::snapshot(*root, 1)->pixelColor(5, 5).g, 1.0, 0.01);
}

TEST(Renderer, RadialGradientIsBrightestAtItsCentre) {
    auto root = View::create({0, 0, 40, 40});
    auto g = GradientLayer::create();
    g->setType(GradientLayer::Type::Radial);
    g->setFrame({0, 0, 40, 40});
    g->setColors({Color::white(), Color::black()});
    g->setStartPoint({0.5, 0.5});
    g->setEndPoint({1, 1});
    root->layer()->addSublayer(g);
    auto img = Renderer::snapshot(*root, 1);
    EXPECT_GT(img->pixelColor(20, 20).r, 0.9);
    EXPECT_LT(img->pixelColor(39, 20).r, 0.1);
    EXPECT_GT(img->pixelColor(30, 20).r, img->pixelColor(36, 20).r);
}

// Shape shadows are shared between layers and snapshots by shape, colour and radius: a layer
// of another shape or colour still gets its own, and a repeated snapshot draws the same.
TEST(Renderer, SharedShapeShadowsFollowEachShapeAndColour) {
    auto scene = [](double corner, Color shadow) {
        auto root = View::create({0, 0, 120, 60});
        root->setBackgroundColor(Color::white());
        for (double x : {10.0, 70.0}) {
            auto card = View::create({x, 10, 40, 30});
            card->setBackgroundColor(Color::white());
            card->layer()->setCornerRadius(x < 50 ? corner : 0);
            card->layer()->setShadowColor(shadow);
            card->layer()->setShadowOpacity(1);
            card->layer()->setShadowRadius(4);
            root->addSubview(card);
        }
        return root;
    };
    auto px = [](const Image& i, double x, double y) { return i.pixelColor(int(x), int(y)); };
    auto round = Renderer::snapshot(*scene(15, Color::black()), 1);
    auto again = Renderer::snapshot(*scene(15, Color::black()), 1);
    auto square = Renderer::snapshot(*scene(0, Color::black()), 1);
    auto red = Renderer::snapshot(*scene(15, Color(1, 0, 0, 1)), 1);
    ASSERT_TRUE(round && again && square && red);
    // Just outside a corner: shadowed where the corner is square, lighter where it is round.
    EXPECT_LT(px(*square, 9, 9).r, px(*round, 9, 9).r - 0.05);
    // The second card is square in every scene: its corner shadow is the same throughout.
    EXPECT_NEAR(px(*round, 69, 9).r, px(*square, 69, 9).r, 0.01);
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 120; x += 3) ASSERT_EQ(px(*round, x, y), px(*again, x, y));
    // A red shadow is red, not the black one drawn before.
    const auto edge = px(*red, 30, 8);
    EXPECT_GT(edge.r, edge.g + 0.05);
}

// A shadow view around one opaque logo clipped to its rounded bounds takes the logo's outline
// as its shape, whatever the logo shows: it looks as the shadow drawn from the logo's content
// (forced here by a second, hidden sublayer), at both scales and for every kind of image.
TEST(Renderer, ShadowAroundOneOpaqueClippedLogoLooksAsTheOneDrawnFromItsContent) {
    auto image = [](Color color, Rect area) {
        ImageContext ctx({20, 20}, 1, false);
        ctx.fillRect(area, color);
        return ctx.image();
    };
    struct Case {
        const char* what;
        Image::Ptr image;
        ContentMode mode;
    };
    const Case cases[] = {
        {"opaque, filling", image(Color(1, 0, 0, 1), {0, 0, 20, 20}), ContentMode::ScaleToFill},
        {"translucent", image(Color(0, 0, 1, 0.3), {0, 0, 20, 20}), ContentMode::ScaleToFill},
        {"smaller than the logo", image(Color(0, 1, 0, 1), {5, 5, 10, 10}), ContentMode::Center},
        {"none", nullptr, ContentMode::ScaleAspectFill},
    };
    auto scene = [](const Case& c, bool fromContent) {
        auto root = View::create({0, 0, 80, 60});
        root->setBackgroundColor(Color::white());
        auto holder = View::create({10.5, 10, 44, 44});
        holder->layer()->setShadowColor(Color(0.2, 0.2, 0.2, 1));
        holder->layer()->setShadowOpacity(0.7);
        holder->layer()->setShadowRadius(6);
        holder->layer()->setShadowOffset({0, 0});
        root->addSubview(holder);
        // Inset in its holder: the outline is the logo's, not the holder's.
        auto logo = std::make_shared<ImageView>(Rect{3, 2, 38, 40});
        if (c.image) logo->setImage(c.image);
        logo->setContentMode(c.mode);
        logo->setBackgroundColor(Color(0.95, 0.95, 0.95, 1));
        logo->setClipsToBounds(true);
        logo->layer()->setCornerRadius(4);
        holder->addSubview(logo);
        if (fromContent) {
            auto hidden = View::create({0, 0, 4, 4});
            hidden->setHidden(true);
            holder->addSubview(hidden);
        }
        return root;
    };
    for (const auto& c : cases)
        for (double scale : {1.0, 2.0}) {
            auto shape = Renderer::snapshot(*scene(c, false), scale);
            auto drawn = Renderer::snapshot(*scene(c, true), scale);
            ASSERT_TRUE(shape && drawn);
            double worst = 0;
            for (int y = 0; y < shape->pixelHeight(); ++y)
                for (int x = 0; x < shape->pixelWidth(); ++x) {
                    const Color a = shape->pixelColor(x, y), b = drawn->pixelColor(x, y);
                    worst = std::max({worst, std::fabs(a.r - b.r), std::fabs(a.g - b.g),
                                      std::fabs(a.b - b.b), std::fabs(a.a - b.a)});
                }
            EXPECT_LE(worst, 2.5 / 255) << c.what << " at scale " << scale;
            // The shadow is there: darker just outside the logo than far from it.
            EXPECT_LT(shape->pixelColor(int(9 * scale), int(30 * scale)).r,
                      shape->pixelColor(int(75 * scale), int(30 * scale)).r - 0.05)
                << c.what;
        }
}

namespace {

// Attributed text (a description from HTML) takes the dark components of its dynamic colours
// in the dark style, as plain text does.
TEST(Renderer, AttributedTextFollowsTheStyleOfItsView) {
    auto render = [](UserInterfaceStyle style) {
        auto root = View::create({0, 0, 120, 40});
        root->setBackgroundColor(Color::withDark(Color::white(), Color::black()));
        root->setOverrideUserInterfaceStyle(style);
        auto text = std::make_shared<TextView>();
        text->setFrame({0, 0, 120, 40});
        text->setBackgroundColor(Color::clear());
        AttributedString html("IIIIIIIIIIII");
        TextAttributes a;
        a.foregroundColor = Color::withDark(Color::black(), Color::white());
        a.font = Font::boldSystemFontOfSize(30);
        html.addAttributes(a);
        text->setAttributedText(html);
        root->addSubview(text);
        return Renderer::snapshot(*root, 1);
    };
    auto brightest = [](const Image& image) {
        int best = 0;
        for (long i = 0; i < long(image.pixelWidth()) * image.pixelHeight(); ++i) {
            const std::uint32_t p = image.pixels()[i];
            best = std::max(best, int(p & 255) + int((p >> 8) & 255) + int((p >> 16) & 255));
        }
        return best;
    };
    auto darkest = [](const Image& image) {
        int least = 3 * 255;
        for (long i = 0; i < long(image.pixelWidth()) * image.pixelHeight(); ++i) {
            const std::uint32_t p = image.pixels()[i];
            least = std::min(least, int(p & 255) + int((p >> 8) & 255) + int((p >> 16) & 255));
        }
        return least;
    };
    // Light: black text on white; dark: white text on black.
    auto light = render(UserInterfaceStyle::Light);
    auto dark = render(UserInterfaceStyle::Dark);
    EXPECT_LT(darkest(*light), 100);
    EXPECT_GT(brightest(*dark), 3 * 255 - 100);
}

}  // namespace

namespace {

// A rasterized, clipping container at a fractional position: a grey ground, stripes and a
// blur over their right half.
View::Ptr rasterScene(View::Ptr& container) {
    auto root = View::create({0, 0, 120, 60});
    root->setBackgroundColor(Color::white());
    container = View::create({10.25, 5.5, 90, 40});
    container->setBackgroundColor(Color(0.4, 0.4, 0.4));
    container->setClipsToBounds(true);
    container->layer()->setShouldRasterize(true);
    for (int x = 0; x < 90; x += 10) {
        auto bar = View::create({double(x), 0, 5, 40});
        bar->setBackgroundColor(Color(0.9, 0.2, 0.1));
        container->addSubview(bar);
    }
    container->addSubview(
        VisualEffectView::create(BlurEffect(BlurEffectStyle::Dark), {45, 0, 45, 40}));
    root->addSubview(container);
    return root;
}

}  // namespace

TEST(Renderer, ARasterizedLayerLooksAsDrawnDirectly) {
    View::Ptr container;
    auto scene = rasterScene(container);
    Renderer renderer(2);
    double mean;
    int worst;
    // The frame of a change, then two more frames that only fade the layer: the image is made
    // for the new look, then reused.
    auto check = [&](const char* step) {
        for (double alpha : {container->alpha(), 0.8, 0.9}) {
            container->setAlpha(alpha);
            auto kept = renderer.render(*scene);
            auto direct = Renderer::snapshot(*scene, 2);  // draws every layer itself
            compare(*kept, *direct, mean, worst);
            EXPECT_LE(worst, 1) << step << " at " << alpha;
        }
    };
    check("first frame");
    container->setFrame({25.5, 12, 90, 40});
    check("moved");
    container->setAlpha(0.5);
    check("faded");
    container->subviews()[0]->setBackgroundColor(Color(0.1, 0.2, 0.9));
    check("a sublayer changed");
    container->setFrame({20.75, 12, 96, 44});
    check("resized");
}

TEST(Renderer, ABackgroundCoveredOnlyInPartOfItsEdgePixelsStillShows) {
    // At x = 0.25 (half a pixel at twice the scale) the blue child covers the first pixel
    // column half; the red parent under it must still blend into that half.
    auto root = View::create({0, 0, 20, 10});
    auto parent = View::create({0.25, 0, 10, 10});
    parent->setBackgroundColor(Color(1, 0, 0));
    auto child = View::create({0, 0, 10, 10});
    child->setBackgroundColor(Color(0, 0, 1));
    parent->addSubview(child);
    root->addSubview(parent);
    auto image = Renderer::snapshot(*root, 2);
    EXPECT_GT(image->pixelColor(0, 5).r, 0.05);
    EXPECT_NEAR(image->pixelColor(5, 5).b, 1, 1e-9);
    EXPECT_NEAR(image->pixelColor(5, 5).r, 0, 1e-9);
    // On whole pixels the child covers the parent exactly, and a translucent layer above
    // both still blends with the child.
    parent->setFrame({1, 0, 10, 10});
    auto veil = View::create({0, 0, 20, 10});
    veil->setBackgroundColor(Color(0, 1, 0, 0.5));
    root->addSubview(veil);
    Renderer renderer(2);
    auto drawn = renderer.render(*root);
    const Color c = drawn->pixelColor(2, 5);
    EXPECT_NEAR(c.r, 0, 0.01);
    EXPECT_NEAR(c.g, 0.5, 0.01);
    EXPECT_NEAR(c.b, 0.5, 0.01);
}

TEST(Renderer, ContentShownAtAChangingScaleLooksAsDrawnDirectly) {
    // A label zoomed a little more on every frame, then held: each frame matches a full
    // drawing, whether its content came from the kept image or was drawn afresh.
    auto root = View::create({0, 0, 120, 60});
    root->setBackgroundColor(Color::white());
    auto label = std::make_shared<Label>();
    label->setText("Zoom");
    label->setFrame({20, 15, 80, 30});
    root->addSubview(label);
    Renderer renderer(2);
    double mean;
    int worst;
    for (double k : {1.0, 0.9, 0.8, 0.7, 0.7, 0.7}) {
        label->setTransform(AffineTransform::scale(k, k));
        auto kept = renderer.render(*root);
        compare(*kept, *Renderer::snapshot(*root, 2), mean, worst);
        EXPECT_LT(mean, 0.5) << k;
    }
}

namespace {

// Leaves freed memory of `bytes` holding a pattern: glibc hands a block of that size out
// again from what was freed (once one was given back, blocks of that size come from the heap).
void leaveFreedMemoryDirty(std::size_t bytes) {
    for (int i = 0; i < 4; ++i) {
        auto* p = static_cast<std::uint32_t*>(std::malloc(bytes));
        ASSERT_NE(p, nullptr);
        std::fill_n(p, bytes / 4, 0x80FF00FFu);
        asm volatile("" : : "g"(p) : "memory");
        std::free(p);
    }
}

}  // namespace

// A frame's new buffer under a root, or a layer, that paints every pixel opaque is not cleared
// first: whatever the memory held, the frame equals the same views drawn under a larger
// transparent root (whose new buffer is cleared), pixel for pixel; also for a root whose edge
// covers only part of its last pixels, and a transparent root's buffer still starts clear.
TEST(Renderer, AFrameInAnUnclearedBufferEqualsOneInAClearedBuffer) {
    auto drawnAlone = [](const View::Ptr& root) {
        const Size size = root->bounds().size;
        leaveFreedMemoryDirty(std::size_t(std::ceil(size.width * 2)) *
                              std::size_t(std::ceil(size.height * 2)) * 4);
        Renderer renderer(2);
        return renderer.render(*root);
    };
    // Under a root a point wider and higher than the scene on each side: nothing covers the
    // whole of it.
    auto drawnUnderATransparentRoot = [](const View::Ptr& scene) {
        auto holder = View::create(scene->bounds().insetBy(-1, -1));
        holder->addSubview(scene);
        Renderer renderer(2);
        auto image = renderer.render(*holder);
        scene->removeFromSuperview();
        return image;
    };
    // The largest channel difference where the scene lies.
    auto differenceWhereTheSceneLies = [](const Image& alone, const Image& held) {
        int worst = 0;
        for (int y = 0; y < alone.pixelHeight(); ++y)
            for (int x = 0; x < alone.pixelWidth(); ++x) {
                std::uint32_t a = alone.pixels()[std::size_t(y) * alone.pixelWidth() + x],
                              b = held.pixels()[std::size_t(y) * held.pixelWidth() + x];
                for (int c = 0; c < 4; ++c)
                    worst = std::max(
                        worst, std::abs(int((a >> (8 * c)) & 255) - int((b >> (8 * c)) & 255)));
            }
        return worst;
    };
    for (double width : {200.0, 200.25}) {
        SCOPED_TRACE(width);
        auto scene = makeScene();
        scene->setFrame({0, 0, width, 160});
        auto alone = drawnAlone(scene);
        // Also under a transparent root the scene covers whole.
        auto holder = View::create(scene->bounds());
        holder->addSubview(scene);
        auto covered = drawnAlone(holder);
        scene->removeFromSuperview();
        auto reference = drawnUnderATransparentRoot(scene);
        ASSERT_EQ(covered->pixelWidth(), alone->pixelWidth());
        EXPECT_EQ(differenceWhereTheSceneLies(*alone, *reference), 0);
        EXPECT_EQ(differenceWhereTheSceneLies(*covered, *reference), 0);
    }
    auto transparent = View::create({0, 0, 200, 160});
    auto square = View::create({10, 10, 20, 20});
    square->setBackgroundColor(Color(0, 0, 1));
    transparent->addSubview(square);
    auto image = drawnAlone(transparent);
    long uncovered = 0, clear = 0;
    for (int y = 0; y < image->pixelHeight(); ++y)
        for (int x = 0; x < image->pixelWidth(); ++x) {
            if (x >= 20 && x < 60 && y >= 20 && y < 60) continue;
            ++uncovered;
            clear += image->pixels()[std::size_t(y) * image->pixelWidth() + x] == 0;
        }
    EXPECT_EQ(clear, uncovered);
    EXPECT_EQ(image->pixelColor(40, 40).b, 1);
}

// A translucent bar that paints only its background (a page's bar backdrop fading in as it
// scrolls) is filled at its opacity: it looks as the same bar drawn through its group (forced
// by an empty subview), on the first frame, on a frame that fades it further and in a
// snapshot; with and without corners, on whole and on split pixels. The group rounds its
// pixels twice, so a channel may differ by a step or two.
TEST(Renderer, ATranslucentViewPaintingOnlyItsBackgroundLooksAsThroughItsGroup) {
    struct Case {
        double alpha, radius, x;
    };
    const Case cases[] = {{0.09, 0, 0}, {0.5, 0, 10.25}, {0.75, 8, 0}, {0.3, 6, 7.5}};
    auto scene = [](const Case& c, bool group) {
        auto root = View::create({0, 0, 120, 80});
        root->setBackgroundColor(Color::white());
        for (int x = 0; x < 120; x += 12) {
            auto stripe = View::create({double(x), 0, 6, 80});
            stripe->setBackgroundColor(Color::rgb255(30, 120, 200));
            root->addSubview(stripe);
        }
        auto bar = View::create({c.x, 10, 90, 44});
        bar->setBackgroundColor(Color::rgb255(41, 43, 47, 0.9));
        bar->layer()->setCornerRadius(c.radius);
        bar->setAlpha(c.alpha);
        if (group) bar->addSubview(View::create({0, 0, 1, 1}));
        root->addSubview(bar);
        return std::pair{root, bar};
    };
    for (const auto& c : cases) {
        const std::string what = "alpha " + std::to_string(c.alpha) + " radius " +
                                 std::to_string(c.radius) + " x " + std::to_string(c.x);
        auto frames = [&](bool group) {
            auto [root, bar] = scene(c, group);
            Renderer renderer(2);
            std::vector<Image::Ptr> drawn{renderer.render(*root)};
            bar->setAlpha(c.alpha / 2);
            drawn.push_back(renderer.render(*root));
            drawn.push_back(Renderer::snapshot(*root, 2));
            return drawn;
        };
        const auto fast = frames(false), general = frames(true);
        for (std::size_t i = 0; i < fast.size(); ++i) {
            double mean;
            int worst;
            compare(*fast[i], *general[i], mean, worst);
            EXPECT_LT(mean, 0.5) << what << " drawing " << i;
            EXPECT_LE(worst, 2) << what << " drawing " << i;
        }
        // The bar shows over the stripes and the white between them.
        const Color onWhite = fast[0]->pixelColor(int(2 * (c.x + 45)) / 12 * 12 + 16, 60);
        EXPECT_LT(onWhite.g, 0.999) << what;
    }
}

// A rasterized stage pulled through sizes and let go (a page's stretched header): each frame
// looks as drawn directly, and once it rests it keeps its own image only, not one of the
// picture inside it nor one per size it passed.
TEST(Renderer, AStretchedRasterizedLayerKeepsOnlyItsOwnImage) {
    auto root = View::create({0, 0, 200, 140});
    root->setBackgroundColor(Color::white());
    auto stage = View::create({40, 20, 120, 60});
    stage->setClipsToBounds(true);
    stage->layer()->setShouldRasterize(true);
    auto picture = std::make_shared<ImageView>(Rect{0, 0, 120, 60});
    picture->setImage(Image::fromFile(renderFixture("red_blue.png")).value());
    picture->setContentMode(ContentMode::ScaleAspectFill);
    picture->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    stage->addSubview(picture);
    auto blur = VisualEffectView::create(BlurEffect(BlurEffectStyle::Dark), {0, 0, 120, 60});
    blur->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    stage->addSubview(blur);
    root->addSubview(stage);
    Renderer renderer(2);
    double mean;
    int worst;
    auto frame = [&](double grow, double x = 40) {
        stage->setFrame({x - grow / 2, 20 - grow / 2, 120 + grow, 60 + grow});
        root->layoutIfNeeded();
        auto kept = renderer.render(*root);
        compare(*kept, *Renderer::snapshot(*root, 2), mean, worst);
        EXPECT_LE(worst, 1) << "grown by " << grow;
    };
    for (double grow : {0.0, 10.0, 24.0, 40.0, 24.0, 10.0, 0.0}) frame(grow);
    // Moved at rest (the page scrolls on): drawn from its image from now on.
    frame(0, 42);
    frame(0, 44);
    EXPECT_EQ(renderer.keptImageBytes(), std::size_t(240 * 120 * 4));
}
