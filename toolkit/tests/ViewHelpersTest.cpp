/*
 * Checks the static helpers that add behaviour to labels, text views, views, buttons and view
 * controllers. Each test builds a small view tree in memory, calls a helper on it and reads the
 * changed properties back. Text tests compare line counts and relative heights instead of exact
 * pixel sizes, so they depend less on the font in use. Several helpers are called twice on the
 * same object, because repeated calls must replace or keep earlier results, not pile them up.
 */
#include <gtest/gtest.h>

#include "toolkit/UIButtonNavigationItem.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UILabelRadio.h"
#include "toolkit/UITextViewRadio.h"
#include "toolkit/UIViewControllerRadio.h"
#include "toolkit/UIViewRadio.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/TextView.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace tunora {
namespace {

// Zero lines means no limit, so the text can wrap freely and its line count can exceed the number
// a test asks for.
ui::Label::Ptr label(const std::string& text, double width, double pointSize) {
    auto l = std::make_shared<ui::Label>(ui::Rect{0, 0, width, 40});
    l->setNumberOfLines(0);
    l->setFont(ui::Font::systemFontOfSize(pointSize));
    l->setText(text);
    return l;
}

TEST(LabelHelpers, ShrinkStopsWhenTheTextFits) {
    auto fits = label("Jazz", 200, 17);
    // The text already fits on one line, so the font must not be touched.
    UILabelRadio::shrinkFontToFitNumberOfLines(*fits, 1);
    EXPECT_EQ(fits->font().pointSize(), 17);

    auto twoLines = label("Deutschlandfunk Kultur am Abend", 200, 17);
    // Guards the test itself: if the text fitted at 17 points, the shrink checks below would fail
    // for the wrong reason.
    ASSERT_GT(UILabelRadio::lineCount(*twoLines), 1);
    UILabelRadio::shrinkFontToFitNumberOfLines(*twoLines, 1);
    EXPECT_LT(twoLines->font().pointSize(), 17);
    EXPECT_EQ(UILabelRadio::lineCount(*twoLines), 1);
    // One point at a time: a point more would not fit.
    auto bigger = label(twoLines->text(), 200, twoLines->font().pointSize() + 1);
    EXPECT_GT(UILabelRadio::lineCount(*bigger), 1);
}

// The long word cannot fit into a width of 20 at any permitted size, so shrinking ends at the
// bound with more than one line left. The bound only stops shrinking; it never enlarges, which is
// why a label that starts at 6 keeps 6.
TEST(LabelHelpers, ShrinkNeverGoesBelowTheBound) {
    auto never = label("Donaudampfschifffahrtsgesellschaftskapitän", 20, 17);
    UILabelRadio::shrinkFontToFitNumberOfLines(*never, 1);
    EXPECT_EQ(never->font().pointSize(), UILabelRadio::kMinimumShrinkPointSize);
    EXPECT_GT(UILabelRadio::lineCount(*never), 1);
    auto small = label("Donaudampfschifffahrtsgesellschaftskapitän", 20, 6);
    UILabelRadio::shrinkFontToFitNumberOfLines(*small, 1);
    EXPECT_EQ(small->font().pointSize(), 6) << "a font already below the bound stays";
}

TEST(LabelHelpers, OptimalHeightGrowsWithLines) {
    auto one = label("Jazz", 200, 14);
    auto many = label("Jazz Jazz Jazz Jazz Jazz Jazz Jazz Jazz Jazz Jazz Jazz Jazz", 100, 14);
    EXPECT_GT(UILabelRadio::optimalHeight(*one), 10);
    // Twelve words at half the width wrap onto several lines, so the height must be more than
    // double that of the single line.
    EXPECT_GT(UILabelRadio::optimalHeight(*many), 2 * UILabelRadio::optimalHeight(*one));
}

// The two setters differ: the label treats text as HTML for a line break but not for bold alone,
// while the text view parses both. A lone "<" is not taken for a tag by either.
TEST(LabelHelpers, HtmlOnlyWhereTheTagsSaySo) {
    const ui::Font font = ui::Font::systemFontOfSize(13);
    const struct {
        const char* text;
        bool labelParses, textViewParses;
    } cases[] = {
        {"a < b", false, false},
        {"Line<br/>two", true, true},
        {"<b>Bold</b> news", false, true},
        {"plain", false, false},
    };
    for (const auto& c : cases) {
        ui::Label l;
        UILabelRadio::setHtml(l, c.text, font);
        // Whether attributed text is present is the sign that the string was parsed as HTML.
        EXPECT_EQ(l.attributedText().has_value(), c.labelParses) << c.text;
        ui::TextView v;
        UITextViewRadio::setHtml(v, c.text, font);
        EXPECT_EQ(v.attributedText().has_value(), c.textViewParses) << c.text;
        // Parsed text gets the grey colour and the font passed in; unparsed text must arrive
        // unchanged as plain text.
        if (c.textViewParses) {
            EXPECT_EQ(v.textColor(), UIColorRadio::grey80Color());
            EXPECT_EQ(v.attributedText()->attributesAt(0).font, font);
        } else {
            EXPECT_EQ(v.text(), c.text);
        }
    }
    // Scripts never reach the text.
    ui::TextView v;
    UITextViewRadio::setHtml(v, "<p>Hi</p><script>alert(1)</script>");
    ASSERT_TRUE(v.attributedText());
    EXPECT_EQ(v.attributedText()->string().find("alert"), std::string::npos);
    ui::Label l;
    UILabelRadio::setHtml(l, "x<br/>", font);
    // The label holds parsed text from the call before, so passing no text has to clear the
    // attributed text as well as the plain one.
    UILabelRadio::setHtml(l, std::nullopt);
    EXPECT_FALSE(l.attributedText());
    EXPECT_EQ(l.text(), "");
}

TEST(LabelHelpers, RtfIsReadAndAnythingElseStaysPlain) {
    ui::Label l;
    // The font table names Helvetica, but that belongs to the markup and must not show up in the
    // text.
    UILabelRadio::setRTF(l, "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Radio {\\b Abendwind}}");
    ASSERT_TRUE(l.attributedText());
    EXPECT_EQ(l.attributedText()->string(), "Radio Abendwind");
    // "Radio " takes indexes 0 to 5, so index 6 is the "A" of the bold word.
    EXPECT_EQ(l.attributedText()->attributesAt(6).font->weight(), 700);
    // The second string starts like RTF but its group is never closed, so it is shown raw. The
    // label still holds the parsed text from above, so this also checks that plain text replaces
    // it.
    for (const char* plain : {"Radio Abendwind", "{\\rtf1 not closed"}) {
        UILabelRadio::setRTF(l, plain);
        EXPECT_FALSE(l.attributedText()) << plain;
        EXPECT_EQ(l.text(), plain);
    }
}

// The root and the innermost view share tag 7. The search must skip the view it is called on and
// go down more than one level to reach inner.
TEST(ViewHelpers, FindingViews) {
    auto root = ui::View::create({0, 0, 100, 100});
    root->setTag(7);
    auto a = ui::View::create();
    auto b = std::make_shared<ui::Label>();
    auto inner = ui::View::create();
    inner->setTag(7);
    root->addSubview(a);
    a->addSubview(inner);
    root->addSubview(b);
    EXPECT_EQ(UIViewRadio::subviewWithTag(*root, 7), inner.get()) << "never the receiver";
    EXPECT_EQ(UIViewRadio::subviewWithTag(*root, 8), nullptr);
    EXPECT_EQ(UIViewRadio::subViewWithClassName(*root, "Label"), b.get());
    // Both a and root are views; the nearest one above is returned. The label b is a sibling of a,
    // not an ancestor of inner, so the next search finds nothing.
    EXPECT_EQ(UIViewRadio::superviewOfClass<ui::View>(*inner), a.get());
    EXPECT_EQ(UIViewRadio::superviewOfClass<ui::Label>(*inner), nullptr);
}

TEST(ViewHelpers, OrientationShadowAndGradient) {
    // Wider than high gives 1; a square counts as 0.
    EXPECT_EQ(UIViewRadio::viewOrientationForSize({1024, 768}), 1);
    EXPECT_EQ(UIViewRadio::viewOrientationForSize({500, 500}), 0);

    auto parent = ui::View::create({0, 0, 200, 200});
    auto logo = ui::View::create({10, 10, 50, 50});
    parent->addSubview(logo);
    // The first call puts a shadow view in the logo's place in the parent and moves the logo
    // inside it. The second call must notice that and not wrap it again, so the parent still has a
    // single subview.
    UIViewRadio::addStationShadow(*logo);
    UIViewRadio::addStationShadow(*logo);
    ASSERT_EQ(parent->subviews().size(), 1u);
    auto shadow = parent->subviews()[0];
    EXPECT_EQ(shadow->tag(), UIViewRadio::kShadowViewTag);
    EXPECT_EQ(logo->superview(), shadow.get());
    EXPECT_NEAR(shadow->layer()->shadowOpacity(), 0.7, 1e-6);

    // Setting the horizontal gradient removes the vertical one, so a single gradient layer
    // remains. It sits at the front of the sublayer list, which draws it beneath the others.
    UIViewRadio::setVerticalGradientWithTopColor(*parent, ui::Color::black(), ui::Color::white());
    UIViewRadio::setHorizontalGradientWithLeftColor(*parent, ui::Color::black(),
                                                    ui::Color::white());
    int gradients = 0;
    for (const auto& layer : parent->layer()->sublayers())
        gradients += layer->name() == UIViewRadio::kGradientLayerName;
    EXPECT_EQ(gradients, 1);
    EXPECT_EQ(parent->layer()->sublayers().front()->name(), UIViewRadio::kGradientLayerName);
    UIViewRadio::removeGradient(*parent);
    for (const auto& layer : parent->layer()->sublayers())
        EXPECT_NE(layer->name(), UIViewRadio::kGradientLayerName);
}

// The mask is opaque everywhere except over the listed views. The hole covers x 60 to 80 and y 10
// to 30, so (70, 20) has alpha 0, while (10, 10) and (90, 20) lie outside it and have alpha 1.
TEST(ViewHelpers, MaskCutsOutTheListedViews) {
    auto view = ui::View::create({0, 0, 100, 50});
    auto hole = ui::View::create({60, 10, 20, 20});
    hole->setBackgroundColor(ui::Color::black());
    view->addSubview(hole);
    UIViewRadio::maskSubviews(*view, {hole});
    auto mask = std::dynamic_pointer_cast<ui::ImageView>(view->maskView());
    ASSERT_TRUE(mask && mask->image());
    const auto& image = *mask->image();
    // Pixels are addressed in image pixels, so the positions in points are multiplied by the
    // scale.
    const double s = image.scale();
    EXPECT_EQ(image.pixelColor(int(10 * s), int(10 * s)).a, 1);
    EXPECT_EQ(image.pixelColor(int(70 * s), int(20 * s)).a, 0);
    EXPECT_EQ(image.pixelColor(int(90 * s), int(20 * s)).a, 1);
}

TEST(ViewHelpers, RoundNavigationBarButton) {
    ui::Image::setResourceDirectories({std::string(TEST_FIXTURES_DIR) + "/logos"});
    auto button =
        UIButtonNavigationItem::navBarButtonWithNormalImage("logo_tunora", "logo_tunora_de", 30);
    // The resource folders are shared by the whole process, so they are reset as soon as the
    // button holds its image.
    ui::Image::setResourceDirectories({});
    EXPECT_EQ(button->frame().size, (ui::Size{30, 30}));
    // Half of the side length of 30 makes the button a circle, and clipping keeps the image inside
    // it.
    EXPECT_EQ(button->layer()->cornerRadius(), 15);
    EXPECT_TRUE(button->clipsToBounds());
    ASSERT_TRUE(button->imageForState(ui::ControlStateNormal));
    // The image takes the full width but only half the height, so it is not stretched to the
    // square button.
    EXPECT_EQ(button->imageForState(ui::ControlStateNormal)->size(), (ui::Size{30, 15}));
}

TEST(ViewControllerHelpers, SafeAreaTests) {
    auto controller = std::make_shared<ui::ViewController>();
    controller->loadViewIfNeeded();
    // Without a window the controller has no insets to judge by, and the answer is no.
    EXPECT_FALSE(UIViewControllerRadio::hasNotch(*controller)) << "no window";
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    window->setRootViewController(controller);
    window->setSafeAreaInsets({47, 0, 34, 0});
    EXPECT_TRUE(UIViewControllerRadio::hasNotch(*controller));
    EXPECT_TRUE(UIViewControllerRadio::hasBottomHomeIndicator(*controller));
    // An inset of 20 at the top is not enough for a notch, while 47 was. The left inset is zero,
    // so no safe area is reported there either.
    window->setSafeAreaInsets({20, 0, 0, 0});
    EXPECT_FALSE(UIViewControllerRadio::hasNotch(*controller));
    EXPECT_FALSE(UIViewControllerRadio::hasSafeAreaWithAreaPosition(*controller, "left"));
    // The width of 390 set on the window counts as compact.
    EXPECT_TRUE(UIViewControllerRadio::hasCompactWidth(*controller));
}

}  // namespace
}  // namespace tunora
