/*
 * Checks fonts, attributed strings, labels and text views by the metrics, attributes and pixels
 * they give back. Glyph widths depend on the installed font, so many sizes are tested as bounds or
 * as multiples of a line height measured in the same test. Attributed text is built by hand or
 * read from HTML and RTF, then looked up by byte offset. Labels and text views are used without a
 * window, measured directly or rendered to an image. The last test calls the layout function
 * itself from two threads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/TextView.h"
#include "ui/View.h"
#include "ui/internal/TextLayout.h"

using namespace ui;

TEST(Font, NamesMapToTheInstalledFamily) {
    auto light = Font::fontWithName("DINOffcPro-Light", 13);
    auto bold = Font::fontWithName("DINOffcPro-Bold", 16);
    ASSERT_TRUE(light);
    ASSERT_TRUE(bold);
    // The family is the installed one that stands in, while the font name stays as requested. The
    // weight still follows the requested name.
    EXPECT_EQ(light->familyName(), "DejaVu Sans");
    EXPECT_EQ(light->fontName(), "DINOffcPro-Light");
    EXPECT_LT(light->weight(), 400);
    EXPECT_EQ(bold->weight(), 700);
    EXPECT_EQ(bold->pointSize(), 16);
    // An unknown name gives an empty result, not a substitute font, so callers have to check it.
    EXPECT_FALSE(Font::fontWithName("NoSuchFont", 12));
    Font f = Font::systemFontOfSize(20);
    EXPECT_GT(f.lineHeight(), 20);
    EXPECT_LT(f.lineHeight(), 30);
    EXPECT_GT(f.ascender(), 0);
    // Descenders are negative, measured down from the baseline. Code that adds up a line's height
    // has to subtract them.
    EXPECT_LT(f.descender(), 0);
    EXPECT_EQ(Font::systemFontSize(), 14);
    // Dynamic type grows with the content size category.
    EXPECT_EQ(Font::preferredFontForTextStyle(FontTextStyle::Body).pointSize(), 17);
    // The category is passed in explicitly, so the comparison does not hang on a setting of the
    // machine.
    EXPECT_GT(Font::preferredFontForTextStyle(FontTextStyle::Body, "UICTContentSizeCategoryXXL")
                  .pointSize(),
              17);
}

// Setting what a label already shows asks for no drawing and no new measuring; a change does.
TEST(Label, SettingTheSameValueAsksForNoRedraw) {
    auto label = std::make_shared<Label>(Rect{0, 0, 200, 40});
    AttributedString styled("Now playing");
    styled.addAttributes(TextAttributes{.foregroundColor = Color::rgb255(200, 0, 0)}, 0, 3);
    // The setters share one label and run in this order, each on the state the earlier ones left.
    // Clearing the attributed text therefore follows setting it, so that there is something to
    // clear.
    const std::vector<std::pair<const char*, std::function<void(Label&)>>> setters = {
        {"text", [](Label& l) { l.setText("Now playing"); }},
        {"attributed text", [&](Label& l) { l.setAttributedText(styled); }},
        {"no attributed text", [](Label& l) { l.setAttributedText(std::nullopt); }},
        {"font", [](Label& l) { l.setFont(Font::systemFontOfSize(13)); }},
        {"colour", [](Label& l) { l.setTextColor(Color::rgb255(120, 120, 120)); }},
        {"alignment", [](Label& l) { l.setTextAlignment(TextAlignment::Center); }},
        {"lines", [](Label& l) { l.setNumberOfLines(2); }},
        {"line breaks", [](Label& l) { l.setLineBreakMode(LineBreakMode::ByTruncatingTail); }},
        {"shrinking", [](Label& l) { l.setAdjustsFontSizeToFitWidth(true); }},
        {"scale", [](Label& l) { l.setMinimumScaleFactor(0.5); }},
        {"enabled", [](Label& l) { l.setEnabled(false); }},
    };
    for (auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        set(*label);
        // The first call may really change the label. Layout is settled before the version is
        // read, so work still pending from that call is not mistaken for an effect of the second.
        label->layoutIfNeeded();
        const auto version = label->layer()->contentVersion();
        set(*label);
        EXPECT_EQ(label->layer()->contentVersion(), version);
    }
    label->setText("Now playing");
    const auto version = label->layer()->contentVersion();
    label->setText("Next song");
    // The counterpart to the loop: a version that never moved would pass everything above.
    EXPECT_GT(label->layer()->contentVersion(), version);
    EXPECT_EQ(label->text(), "Next song");
    // Plain text equal to the attributed text's still drops the attributes.
    label->setAttributedText(styled);
    // The strings are equal here, so a setter that compared only the text would return early and
    // leave the colour in place.
    label->setText("Now playing");
    EXPECT_FALSE(label->attributedText());
}

TEST(Label, MeasuresSingleAndMultiLineText) {
    auto label = std::make_shared<Label>(Rect{0, 0, 100, 40});
    label->setFont(Font::systemFontOfSize(14));
    // An empty label takes no room at all, not the height of one blank line.
    EXPECT_EQ(label->intrinsicContentSize(), (Size{0, 0}));
    label->setText("Hello");
    Size one = label->intrinsicContentSize();
    EXPECT_GT(one.width, 20);
    EXPECT_LT(one.width, 60);
    // The unit for the height checks below. It holds for 14 points only, which is why that size is
    // set again before the wrapping checks.
    double lineHeight = one.height;
    EXPECT_GT(lineHeight, 14);
    label->setText("Hello Hello");
    EXPECT_GT(label->intrinsicContentSize().width, one.width * 1.8);
    // Twice the font size is about twice as wide.
    label->setFont(Font::systemFontOfSize(28));
    // Half the width at 28 points is compared with the width at 14. The tolerance of one point is
    // there because widths need not scale exactly.
    EXPECT_NEAR(
        label->intrinsicContentSize().width / 2,
        Label::measure(AttributedString("Hello Hello"), Font::systemFontOfSize(14), -1, 1).width,
        1.0);
    label->setFont(Font::systemFontOfSize(14));
    // Wrapping inside a width: lines stack up; a line limit caps them.
    const char* words = "one two three four five six seven eight nine ten eleven twelve";
    label->setText(words);
    // Zero means no line limit.
    label->setNumberOfLines(0);
    Size wrapped = label->sizeThatFits({100, 1000});
    EXPECT_LE(wrapped.width, 100);
    // At least four lines, with a point of slack for rounding.
    EXPECT_GE(wrapped.height, lineHeight * 4 - 1);
    label->setNumberOfLines(2);
    Size two = label->sizeThatFits({100, 1000});
    EXPECT_NEAR(two.height, lineHeight * 2, 1.0);
    // The limit is 2 at this point, yet the count is of the lines the whole text needs at the
    // label's width, the same 100 points as measured above. Dividing the unlimited height by one
    // line gives that number, and rounding absorbs fractions in the stacked heights.
    EXPECT_EQ(label->requiredLineCount(), int(std::round(wrapped.height / lineHeight)));
}

TEST(Label, TruncationByModeAndLineLimit) {
    struct Case {
        const char* name;
        int lines;
        LineBreakMode mode;
        double width, height;
        const char* text;
        bool truncated;
    };
    const char* longText = "A long station name that cannot fit in a small label";
    // Clipping counts as truncated like the modes that shorten the text. The last two cases differ
    // only in height, 400 against 20 points, so with unlimited lines it is the frame's height that
    // decides.
    std::vector<Case> cases = {
        {"fits", 1, LineBreakMode::ByTruncatingTail, 300, 20, "Short", false},
        {"tail", 1, LineBreakMode::ByTruncatingTail, 80, 20, longText, true},
        {"head", 1, LineBreakMode::ByTruncatingHead, 80, 20, longText, true},
        {"middle", 1, LineBreakMode::ByTruncatingMiddle, 80, 20, longText, true},
        {"clipping", 1, LineBreakMode::ByClipping, 80, 20, longText, true},
        {"two lines not enough", 2, LineBreakMode::ByTruncatingTail, 80, 40, longText, true},
        {"unlimited lines in a tall label", 0, LineBreakMode::ByWordWrapping, 120, 400, longText,
         false},
        {"unlimited lines in a short label", 0, LineBreakMode::ByWordWrapping, 120, 20, longText,
         true},
    };
    for (auto& c : cases) {
        auto label = std::make_shared<Label>(Rect{0, 0, c.width, c.height});
        label->setFont(Font::systemFontOfSize(14));
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        label->setText(c.text);
        // Asked straight after the setters, with no layout or drawing in between, so the answer
        // has to come from the label's current frame and text.
        EXPECT_EQ(label->isTruncated(), c.truncated) << c.name;
    }
}

TEST(Label, ShrinksToTheMinimumScaleFactor) {
    auto label = std::make_shared<Label>(Rect{0, 0, 60, 20});
    label->setFont(Font::systemFontOfSize(20));
    label->setText("Shrinking text");
    // Shrinking is off until asked for, so the factor stays at 1 although the text is too wide.
    EXPECT_EQ(label->actualScaleFactor(), 1.0);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    // The factor stops at the minimum: 20 points shrink to 10 and no further, and the rest of the
    // text does not fit.
    EXPECT_DOUBLE_EQ(label->actualScaleFactor(), 0.5);  // does not fit even at half size
    label->setText("Shrink");
    double f = label->actualScaleFactor();
    // This word is too wide at 20 points but fits before 10, so the factor must lie strictly
    // between the limits. Returning either limit would fail.
    EXPECT_LT(f, 1.0);
    EXPECT_GT(f, 0.5);
}

TEST(Label, DrivesAutoLayoutWithItsIntrinsicSize) {
    auto root = View::create({0, 0, 200, 200});
    auto label = std::make_shared<Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Hi");
    root->addSubview(label);
    // The constraints fix only the position, so the width and height have to come from the label's
    // intrinsic size.
    LayoutConstraint::activateConstraints(
        {label->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 10),
         label->topAnchor().constraintEqualToAnchor(root->topAnchor(), 10)});
    root->layoutIfNeeded();
    Size first = label->frame().size;
    EXPECT_EQ(first, label->intrinsicContentSize());
    label->setText("Hi there, longer");
    // Nothing here marks the layout as stale, so changing the text must do that itself or this
    // pass would keep the old width.
    root->layoutIfNeeded();
    EXPECT_GT(label->frame().size.width, first.width);
}

TEST(AttributedString, RangesMergeAndSplit) {
    AttributedString s("Hello world");
    TextAttributes bold;
    bold.font = Font::boldSystemFontOfSize(12);
    s.addAttributes(bold, 6, 5);
    TextAttributes red;
    red.foregroundColor = Color(1, 0, 0);
    // Bold covers bytes 6 to 10 and red covers 4 to 6, so they overlap at byte 6 alone. That gives
    // red only at 4 and 5, both at 6, and bold only from 7 on. Adding an attribute must not wipe
    // out others already there.
    s.addAttributes(red, 4, 3);
    EXPECT_FALSE(s.attributesAt(0).font);
    EXPECT_FALSE(s.attributesAt(3).foregroundColor);
    EXPECT_TRUE(s.attributesAt(4).foregroundColor);
    EXPECT_FALSE(s.attributesAt(4).font);
    EXPECT_TRUE(s.attributesAt(6).font && s.attributesAt(6).foregroundColor);
    EXPECT_TRUE(s.attributesAt(8).font);
    EXPECT_FALSE(s.attributesAt(8).foregroundColor);
    s.addAttributes(red, 100, 5);  // outside: nothing happens
    EXPECT_EQ(s.length(), 11u);
}

TEST(AttributedString, FromHTMLSubset) {
    auto r = AttributedString::fromHTML(
        "<p>Hello <b>bold</b> and <i>slanted</i><br/>next <a "
        "href=\"https://example.org\">link</a></p>"
        "<script>alert('x')</script><ul><li>one</li><li>two</li></ul>",
        Font::systemFontOfSize(15));
    ASSERT_TRUE(r.ok());
    const AttributedString& s = r.value();
    // The line break and the end of the paragraph each give one newline, list items get a bullet
    // and a tab, and no newline is left at the end. The script's content is dropped with its tags.
    EXPECT_EQ(s.string(), "Hello bold and slanted\nnext link\n\u2022\tone\n\u2022\ttwo");
    // Looks up the first occurrence of the word, so each word asked for has to be in the text and
    // not appear earlier inside another one.
    auto at = [&](const char* word) { return s.attributesAt(s.string().find(word)); };
    EXPECT_EQ(at("bold").font->weight(), 700);
    // Where no tag says otherwise, the font passed to the reader applies.
    EXPECT_EQ(at("Hello").font->weight(), 400);
    EXPECT_EQ(at("Hello").font->pointSize(), 15);
    EXPECT_TRUE(at("slanted").font->isItalic());
    EXPECT_EQ(*at("link").link, "https://example.org");
    EXPECT_TRUE(*at("link").underline);
    EXPECT_EQ(s.string().find("alert"), std::string::npos);
    auto colours = AttributedString::fromHTML("<font color=\"#ff0000\">red</font> &amp; plain");
    ASSERT_TRUE(colours.ok());
    EXPECT_EQ(colours.value().string(), "red & plain");
    // Hex channels are scaled to the range 0 to 1, so ff becomes 1.
    EXPECT_EQ(*colours.value().attributesAt(0).foregroundColor, Color(1, 0, 0));
}

// As a word processor writes it: tables of fonts and colours, formatting words, escapes.
TEST(AttributedString, FromRTFDocument) {
    auto r = AttributedString::fromRTF(
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n"
        "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;\\red255\\green0\\blue0;}\n"
        "{\\*\\expandedcolortbl;;\\csgray\\c100000;}\n"
        "\\pard\\qc\\f0\\fs30 \\cf0 Hello {\\b bold} and {\\i slanted}\\par\n"
        "\\pard\\ql {\\cf2 red} {\\ul under}\\ulnone  M\\'fcnchen \\u8364? caf\\u233\\'e9 "
        "\\{x\\}\\\\ a\\~b\\tab c\\emdash d\\u-10179?\\u-8704? e}",
        Font::systemFontOfSize(13));
    ASSERT_TRUE(r.ok()) << r.error().description();
    const AttributedString& s = r.value();
    EXPECT_EQ(s.string(),
              "Hello bold and slanted\nred under M\u00fcnchen \u20ac caf\u00e9 {x}\\ "
              "a\u00a0b\tc\u2014d\U0001F600 e");
    auto at = [&](const char* word) { return s.attributesAt(s.string().find(word)); };
    // RTF gives font sizes in half points, so \fs30 is 15 points, and it overrides the 13-point
    // font passed in.
    EXPECT_EQ(at("Hello").font->pointSize(), 15);
    EXPECT_EQ(at("Hello").font->weight(), 400);
    EXPECT_EQ(at("bold").font->weight(), 700);
    // Bold and italic are set inside braces, and the closing brace restores what was in force
    // before.
    EXPECT_FALSE(at("and").font->isItalic());
    EXPECT_TRUE(at("slanted").font->isItalic());
    EXPECT_EQ(at("Hello").paragraphStyle->alignment, TextAlignment::Center);
    EXPECT_EQ(at("red").paragraphStyle->alignment, TextAlignment::Left);
    // The colour table opens with an empty entry, number 0, followed by white as 1 and red as 2.
    EXPECT_EQ(*at("red").foregroundColor, Color(1, 0, 0));
    // Colour 0 is the empty entry, and it comes out as an explicit black, not as a missing colour.
    EXPECT_EQ(*at("Hello").foregroundColor, Color::black());
    EXPECT_TRUE(at("under").underline.value_or(false));
    EXPECT_FALSE(at("M\u00fcnchen").underline.value_or(false));
}

TEST(AttributedString, FromRTFRefusesWhatIsNotRTF) {
    // Blanks before the opening brace are accepted. An unclosed group, an escape with a digit that
    // is not hex and a backslash with nothing after it make the whole read fail, with no partial
    // text returned.
    const struct {
        const char* text;
        bool reads;
    } cases[] = {
        {"{\\rtf1 plain}", true},
        {"  \n{\\rtf1 after blanks}", true},
        {"plain text", false},
        {"<b>html</b>", false},
        {"{\\rtf1 open {\\b group}", false},
        {"{\\rtf1 broken \\'z1}", false},
        {"{\\rtf1 ends in \\", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AttributedString::fromRTF(c.text).ok(), c.reads) << c.text;
    EXPECT_EQ(AttributedString::fromRTF("{\\rtf1 plain}")->string(), "plain");
}

TEST(TextView, SizesToTextAndTakesKeyboardInput) {
    auto tv = std::make_shared<TextView>(Rect{0, 0, 200, 50});
    tv->setText("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j");
    Size s = tv->sizeThatFits({200, 0});
    // The view takes the full width offered, even where its lines are shorter.
    EXPECT_EQ(s.width, 200);
    EXPECT_GT(s.height, 16 + 2 * tv->font().lineHeight() - 1);
    int changes = 0;
    tv->setTextDidChangeHandler([&](TextView&) { ++changes; });
    tv->setText("ab");
    // The view is in no window here and can still become first responder.
    ASSERT_TRUE(tv->becomeFirstResponder());
    tv->insertText("c\u00e9");
    EXPECT_EQ(tv->text(), "abc\u00e9");
    tv->deleteBackward();
    EXPECT_EQ(tv->text(), "abc");
    // The handler was in place before the text was set to "ab", so the two calls are the insertion
    // and the deletion. Text set from code does not notify.
    EXPECT_EQ(changes, 2);
    tv->setEditable(false);
    // Calls the view directly, so it is the view that has to refuse the text when it is not
    // editable.
    tv->insertText("x");
    EXPECT_EQ(tv->text(), "abc");
    // Given up before the view is destroyed, so that later tests do not start with this view as
    // first responder.
    tv->resignFirstResponder();
}

TEST(TextView, ALineLimitCutsTheTextAndPaddingCanGo) {
    // A description under a title: no insets, no padding, two lines ending in an ellipsis.
    auto tv = std::make_shared<TextView>(Rect{0, 0, 200, 50});
    tv->setFont(Font::systemFontOfSize(13));
    tv->setText(
        "A long description of a podcast that goes on for many lines, far more than the two "
        "lines the detail page has room for above its website button.");
    tv->setTextContainerInset({});
    double full = tv->sizeThatFits({200, 0}).height;
    double line = tv->font().lineHeight();
    EXPECT_GT(full, 3 * line);
    // This is a copy, so the changes take effect only when it is set again below.
    auto container = tv->textContainer();
    container.maximumNumberOfLines = 2;
    container.lineBreakMode = LineBreakMode::ByTruncatingTail;
    container.lineFragmentPadding = 0;
    tv->setTextContainer(container);
    double cut = tv->sizeThatFits({200, 0}).height;
    // Between 1.5 and 2.5 lines leaves room for exactly two lines, whatever the font's exact
    // height.
    EXPECT_GT(cut, 1.5 * line);
    EXPECT_LT(cut, 2.5 * line);
    // Without padding the lines are 10 points wider: a text that needs a line more with it
    // fits without.
    auto narrow = std::make_shared<TextView>(Rect{0, 0, 200, 50});
    narrow->setTextContainerInset({});
    narrow->setText("abc def ghi jkl mno pqr stu vwx");
    double oneLine = narrow->font().lineHeight();
    double width = 0;
    // Finds the narrowest width, in whole points, at which the text fits on one line with padding.
    // Less than 1.5 lines high means one line.
    for (double w = 60; w < 400; w += 1)
        if (narrow->sizeThatFits({w, 0}).height < 1.5 * oneLine) {
            width = w;
            break;
        }
    // Stops here if no width in the range was enough, since the check below would otherwise use a
    // negative width.
    ASSERT_GT(width, 0);
    auto padding = narrow->textContainer();
    padding.lineFragmentPadding = 0;
    narrow->setTextContainer(padding);
    // Dropping the padding frees 10 points, and one of them is kept as slack for rounding. If the
    // loop stopped at 210, the text must now fit in 201, a width at which it needed two lines
    // before.
    EXPECT_LT(narrow->sizeThatFits({width - 9, 0}).height, 1.5 * oneLine);
}

TEST(Label, ParagraphStyleFirstLineIndentShiftsTheFirstLine) {
    auto leftmostInk = [](const std::optional<AttributedString>& text) {
        auto label = std::make_shared<Label>(Rect{0, 0, 200, 40});
        label->setNumberOfLines(0);
        label->setText("Indented text that wraps onto a second line");
        if (text) label->setAttributedText(text);
        auto img = Renderer::snapshot(*label, 1);
        std::pair<int, int> first{-1, -1};  // leftmost ink of the top and bottom halves
        // The image is 40 pixels high at scale 1, and each half of 20 rows is taken to hold one
        // line. Columns are searched from the left. The break leaves only the row loop, and the
        // column loop then ends because the value is no longer negative. A half without ink stays
        // at -1.
        for (int half = 0; half < 2; ++half)
            for (int x = 0; x < 200 && (half ? first.second : first.first) < 0; ++x)
                for (int y = half * 20; y < half * 20 + 20; ++y)
                    if (img->pixelColor(x, y).a > 0.5) {
                        (half ? first.second : first.first) = x;
                        break;
                    }
        return first;
    };
    // The same words as the plain label, so the two renderings differ only by the paragraph style.
    AttributedString indented("Indented text that wraps onto a second line");
    TextAttributes a;
    ParagraphStyle p;
    p.firstLineHeadIndent = 20;
    a.paragraphStyle = p;
    indented.addAttributes(a);
    auto plain = leftmostInk(std::nullopt);
    auto shifted = leftmostInk(indented);
    EXPECT_NEAR(shifted.first - plain.first, 20, 1);
    // The indent belongs to the first line alone, so the second starts where it did without it.
    EXPECT_NEAR(shifted.second, plain.second, 1);
}

// The first window's font warm-up runs on a thread of its own over the main thread's font
// map: text measured on two threads at once, each loading fonts new to the process, comes
// out as measured alone.
TEST(TextLayout, MeasuresAlikeWhileAnotherThreadLoadsFonts) {
    auto spec = [](double size, bool bold, bool wrap) {
        TextLayoutSpec s;
        s.text = AttributedString("Episode 12 of the week, told by the people who were there");
        s.font = Font::systemFontOfSize(size, bold ? FontWeight::Bold : FontWeight::Regular);
        s.width = 150;
        s.numberOfLines = wrap ? 0 : 1;
        s.lineBreakMode = wrap ? LineBreakMode::ByWordWrapping : LineBreakMode::ByTruncatingTail;
        return s;
    };
    // Adds 48 measures: 12 sizes, each regular and bold, each on one line and wrapped. From 31.25
    // the sizes reach 36.75, and from 41.25 they reach 46.75, so the two threads never ask for the
    // same size.
    auto measureAll = [&](double firstSize, std::vector<TextMeasure>& out) {
        for (int i = 0; i < 12; ++i)
            for (bool bold : {false, true})
                for (bool wrap : {false, true})
                    out.push_back(measureText(spec(firstSize + i * 0.5, bold, wrap)));
    };
    std::vector<TextMeasure> mainTogether, otherTogether;
    // The concurrent run has to come first. After a run alone the fonts would already be loaded,
    // and the threads would no longer load them side by side. Each thread fills its own vector.
    std::thread other([&] { measureAll(31.25, otherTogether); });
    measureAll(41.25, mainTogether);
    // Joined before anything reads the other thread's results.
    other.join();
    std::vector<TextMeasure> mainAlone, otherAlone;
    measureAll(41.25, mainAlone);
    measureAll(31.25, otherAlone);
    // Equal lengths are required first, because the loop uses one index for all four vectors.
    ASSERT_EQ(mainTogether.size(), mainAlone.size());
    ASSERT_EQ(otherTogether.size(), otherAlone.size());
    for (std::size_t i = 0; i < mainAlone.size(); ++i) {
        EXPECT_EQ(mainTogether[i].size, mainAlone[i].size) << i;
        EXPECT_EQ(mainTogether[i].lineCount, mainAlone[i].lineCount) << i;
        EXPECT_EQ(otherTogether[i].size, otherAlone[i].size) << i;
        EXPECT_EQ(otherTogether[i].truncated, otherAlone[i].truncated) << i;
    }
    // Truncated one-line texts and wrapped ones: the cases differ.
    EXPECT_TRUE(mainAlone[0].truncated);
    // Wrapping is the innermost loop, so entry 0 is the one-line text and entry 1 the wrapped one,
    // both regular at 41.25 points. If neither were cut or wrapped, the comparisons above would
    // prove little.
    EXPECT_GT(mainAlone[1].lineCount, 1);
}
