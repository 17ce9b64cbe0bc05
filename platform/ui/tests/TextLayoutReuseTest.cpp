// A text's shaped layout serves its measures and its drawing alike: measured with and
// without its line limit, then drawn, a label's text is shaped once when the limit cuts
// nothing (twice when it does: the cut layout is its own), and a change of anything that
// shapes it shapes it again. What is drawn is what was drawn when every use shaped anew.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TextView.h"
#include "ui/View.h"
#include "ui/internal/TextLayout.h"

using namespace ui;

namespace {

const char* const kShort = "Episode 12: told by the people who were there";
const char* const kLongParagraph =
    "What happened this week, told by the people who were there, with music and a look "
    "ahead at what comes next, and a few words from the listeners who wrote in about the "
    "last one. Then the news of the neighbourhood, read slowly.";

// Keeps layouts for the test's length (the default), whatever a failed test left behind.
struct KeepingLayouts {
    KeepingLayouts() { setKeepsTextLayoutsForTesting(true); }
    ~KeepingLayouts() { setKeepsTextLayoutsForTesting(true); }
};

std::shared_ptr<Label> makeLabel(const std::string& text, int lines, double width) {
    auto label = std::make_shared<Label>(Rect{0, 0, width, 10});
    label->setFont(Font::systemFontOfSize(13));
    label->setNumberOfLines(lines);
    label->setText(text);
    return label;
}

// Sizes the label as a cell does (measure at the width, frame at the size) and draws it.
long shapingsToMeasureAndDraw(Label& label, double width) {
    const long before = textShapingsOnThisThread();
    Size size = label.sizeThatFits({width, 0});
    label.setFrame({0, 0, width, size.height});
    (void)Renderer::snapshot(label, 2);
    return textShapingsOnThisThread() - before;
}

}  // namespace

TEST(TextLayoutReuse, ALabelMeasuredThenDrawnShapesItsTextOnce) {
    KeepingLayouts keep;
    // A made-up text no other test shows, so that nothing is kept of it yet.
    auto label = makeLabel(std::string(kShort) + " (once)", 2, 200);
    EXPECT_EQ(shapingsToMeasureAndDraw(*label, 200), 1);
    // Asking whether it is cut, and how many lines it needs, shapes nothing more.
    const long before = textShapingsOnThisThread();
    EXPECT_FALSE(label->isTruncated());
    EXPECT_GE(label->requiredLineCount(), 1);
    EXPECT_EQ(textShapingsOnThisThread() - before, 0);
}

TEST(TextLayoutReuse, ACutTextShapesItsWholeAndItsCutLayoutOnce) {
    KeepingLayouts keep;
    auto label = makeLabel(std::string(kLongParagraph) + " (cut)", 2, 200);
    EXPECT_EQ(shapingsToMeasureAndDraw(*label, 200), 2);
    const long before = textShapingsOnThisThread();
    EXPECT_TRUE(label->isTruncated());
    EXPECT_GT(label->requiredLineCount(), 2);
    (void)Renderer::snapshot(*label, 1);
    EXPECT_EQ(textShapingsOnThisThread() - before, 0);
}

TEST(TextLayoutReuse, AChangeOfWhatShapesTheTextShapesItAgain) {
    KeepingLayouts keep;
    struct Case {
        const char* name;
        std::function<void(Label&)> change;
        double width = 200;
    };
    const std::vector<Case> cases = {
        {"text", [](Label& l) { l.setText(std::string(kShort) + " (changed)"); }},
        {"font", [](Label& l) { l.setFont(Font::systemFontOfSize(14)); }},
        {"weight", [](Label& l) { l.setFont(Font::boldSystemFontOfSize(13)); }},
        {"attributes",
         [](Label& l) {
             AttributedString text(l.text());
             TextAttributes a;
             a.kern = 1.5;
             text.addAttributes(a, 0, 7);
             l.setAttributedText(text);
         }},
        {"underline",
         [](Label& l) {
             AttributedString text(l.text());
             TextAttributes a;
             a.underline = true;
             text.addAttributes(a);
             l.setAttributedText(text);
         }},
        {"width", [](Label&) {}, 150},
        {"line limit", [](Label& l) { l.setNumberOfLines(1); }},
        {"line break mode", [](Label& l) { l.setLineBreakMode(LineBreakMode::ByCharWrapping); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case its own text, measured and drawn once before the change.
        auto label =
            makeLabel(std::string(kShort) + " " + std::to_string(++n) + "/reshape", 2, 200);
        ASSERT_EQ(shapingsToMeasureAndDraw(*label, 200), 1);
        ASSERT_EQ(shapingsToMeasureAndDraw(*label, 200), 0);
        c.change(*label);
        EXPECT_GE(shapingsToMeasureAndDraw(*label, c.width), 1);
    }
    // Dark runs of a dynamic colour are other attributes: shaped again.
    auto label = makeLabel("", 2, 200);
    AttributedString text(std::string(kShort) + " (dark)");
    TextAttributes coloured;
    coloured.foregroundColor = Color::withDark(Color(1, 0, 0), Color(0, 1, 0));
    text.addAttributes(coloured, 0, 7);
    label->setAttributedText(text);
    ASSERT_EQ(shapingsToMeasureAndDraw(*label, 200), 1);
    label->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    EXPECT_EQ(shapingsToMeasureAndDraw(*label, 200), 1);
    // The base colour is not shaped: a new one is only drawn.
    label->setTextColor(Color(0, 0, 1));
    EXPECT_EQ(shapingsToMeasureAndDraw(*label, 200), 0);
}

// Labels and a text view of every kind a screen shows, drawn from kept layouts and with
// every use shaping anew: the pixels are the same, at both scales, light and dark.
TEST(TextLayoutReuse, DrawsThePixelsOfTextShapedForEachUse) {
    KeepingLayouts keep;
    auto scene = [](bool dark) {
        auto root = std::make_shared<View>(Rect{0, 0, 320, 900});
        root->setBackgroundColor(dark ? Color::black() : Color::white());
        if (dark) root->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
        double y = 4;
        auto add = [&](std::shared_ptr<Label> label, double width) {
            Size size = label->sizeThatFits({width, 0});
            label->setFrame({8, y, width, std::max(size.height, 18.0)});
            label->setTextColor(Color::withDark(Color(0.1, 0.1, 0.1), Color(0.9, 0.9, 0.9)));
            root->addSubview(label);
            y += label->frame().height() + 6;
            return label;
        };
        add(makeLabel(kLongParagraph, 3, 240), 240);
        add(makeLabel(kLongParagraph, 1, 200), 200);
        add(makeLabel(kShort, 2, 280), 280);
        auto head = add(makeLabel(kLongParagraph, 1, 180), 180);
        head->setLineBreakMode(LineBreakMode::ByTruncatingHead);
        auto middle = add(makeLabel(kLongParagraph, 2, 180), 180);
        middle->setLineBreakMode(LineBreakMode::ByTruncatingMiddle);
        auto centred = add(makeLabel(kShort, 0, 150), 150);
        centred->setTextAlignment(TextAlignment::Center);
        auto right = add(makeLabel("Right, and cut at the end of its only line", 1, 120), 120);
        right->setTextAlignment(TextAlignment::Right);
        add(makeLabel("Mixed: Café, Straße, Ελληνικά, Русский, שלום עולם, مرحبا بالعالم, "
                      "日本語のテキスト",
                      2, 260),
            260);
        add(makeLabel("Emoji 🎧📻🎙️ and flags 🇩🇪🇫🇷 between words 👍🏽", 2,
                      200),
            200);
        // Cut at the end of their second line, in other scripts than Latin.
        add(makeLabel("Mixed and long: Café, Straße, Ελληνικά κείμενα, Русский текст, שלום "
                      "עולם וכל הטוב, مرحبا بالعالم يا أصدقاء, 日本語のテキストがここに続きます, "
                      "and then some more words at the end of it all",
                      2, 200),
            200);
        add(makeLabel("مرحبا بالعالم يا أصدقاء، هذا نص طويل باللغة العربية يستمر إلى ما بعد "
                      "السطر الثاني بكثير حتى يقطع في نهايته كما ينبغي أن يكون",
                      2, 180),
            180);
        add(makeLabel("Emoji 🎧📻🎙️ and flags 🇩🇪🇫🇷 between words 👍🏽 then more "
                      "🎶🎵🎼 "
                      "and "
                      "more 🥁🎷🎺🎸 until the line limit 🎹🪗 cuts them off 🎻🪕",
                      2, 160),
            160);
        std::string longText;
        while (longText.size() < 10000) longText += std::string(kLongParagraph) + " ";
        add(makeLabel(longText, 2, 250), 250);
        auto translucent = add(makeLabel(kShort, 2, 200), 200);
        translucent->setTextColor(Color(0.8, 0.1, 0.3, 0.5));
        auto disabled = add(makeLabel(kShort, 1, 200), 200);
        disabled->setEnabled(false);
        auto invisible = add(makeLabel(kShort, 1, 200), 200);
        invisible->setTextColor(Color::clear());
        AttributedString text(
            "Bold start, a red word, underlined, struck, spaced out, plain, and long enough "
            "for its line limit to cut it at the end of the second line, past the attributes");
        TextAttributes bold, red, under, struck, spaced;
        bold.font = Font::boldSystemFontOfSize(13);
        red.foregroundColor = Color::withDark(Color(0.9, 0, 0), Color(1, 0.5, 0.5));
        red.backgroundColor = Color(1, 1, 0, 0.4);
        under.underline = true;
        struck.strikethrough = true;
        spaced.kern = 2;
        text.addAttributes(bold, 0, 10);
        text.addAttributes(red, 14, 8);
        text.addAttributes(under, 24, 10);
        text.addAttributes(struck, 36, 6);
        text.addAttributes(spaced, 44, 10);
        auto attributed = makeLabel("", 2, 260);
        attributed->setAttributedText(text);
        add(attributed, 260);
        auto textView = std::make_shared<TextView>(Rect{8, y, 280, 60});
        textView->setText(kLongParagraph);
        textView->setFont(Font::systemFontOfSize(12));
        root->addSubview(textView);
        return root;
    };
    for (bool dark : {false, true})
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + " at " + std::to_string(scale));
            setKeepsTextLayoutsForTesting(false);
            auto anew = Renderer::snapshot(*scene(dark), scale);
            setKeepsTextLayoutsForTesting(true);
            // Twice: the first render keeps the layouts, the second draws from them.
            (void)Renderer::snapshot(*scene(dark), scale);
            auto kept = Renderer::snapshot(*scene(dark), scale);
            ASSERT_EQ(anew->pixelWidth(), kept->pixelWidth());
            ASSERT_EQ(anew->pixelHeight(), kept->pixelHeight());
            long differing = 0;
            const long n = long(anew->pixelWidth()) * anew->pixelHeight();
            for (long i = 0; i < n; ++i) differing += anew->pixels()[i] != kept->pixels()[i];
            EXPECT_EQ(differing, 0);
        }
}

// Long texts are kept within a bound: after many of them the oldest is shaped again, the
// latest is not.
TEST(TextLayoutReuse, LongTextsAreKeptWithinABound) {
    KeepingLayouts keep;
    auto spec = [](int n) {
        std::string text = "Text " + std::to_string(n) + " kept or not: ";
        while (text.size() < 10000) text += std::string(kLongParagraph) + " ";
        TextLayoutSpec s;
        s.text = AttributedString(text);
        s.font = Font::systemFontOfSize(13);
        s.numberOfLines = 0;
        s.lineBreakMode = LineBreakMode::ByWordWrapping;
        s.width = 200;
        return s;
    };
    for (int n = 0; n < 40; ++n) (void)measureText(spec(n));
    long before = textShapingsOnThisThread();
    (void)measureText(spec(39));
    EXPECT_EQ(textShapingsOnThisThread() - before, 0);
    before = textShapingsOnThisThread();
    (void)measureText(spec(0));
    EXPECT_EQ(textShapingsOnThisThread() - before, 1);
}
