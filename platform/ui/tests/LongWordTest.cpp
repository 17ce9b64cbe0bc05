// A word wider than its line is broken by grapheme into full lines within the width, whatever
// its length, and a text past the bound of what is laid out is cut at a grapheme and ends in
// an ellipsis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/internal/TextLayout.h"

using namespace ui;

namespace {

// A text built from graphemes, knowing where each starts.
struct Graphemes {
    std::string text;
    // Ascending, because add only appends; the binary searches here and in the tests depend on
    // that. Two family emoji with a joiner between them start at bytes 0, 11 and 14.
    std::vector<std::size_t> starts;
    void add(const std::string& grapheme, int times = 1) {
        for (int i = 0; i < times; ++i) {
            starts.push_back(text.size());
            text += grapheme;
        }
    }
    // The end of the text counts as a boundary although no grapheme starts there, so the list
    // alone would not hold it.
    bool startsAt(std::size_t byte) const {
        return byte == text.size() || std::binary_search(starts.begin(), starts.end(), byte);
    }
};

const char* const kCombiningE = "e\xCC\x81";  // e and a combining acute accent
// Woman, zero-width joiner, girl: one emoji.
const char* const kFamily = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const char* const kWordJoiner = "\xE2\x81\xA0";  // no break either side

// Zero lines means no limit, so every line the width calls for is laid out and can be checked.
TextLayoutSpec wrapping(const std::string& text, double width, double size = 15) {
    TextLayoutSpec spec;
    spec.text = AttributedString(text);
    spec.font = Font::systemFontOfSize(size);
    spec.numberOfLines = 0;
    spec.lineBreakMode = LineBreakMode::ByWordWrapping;
    spec.width = width;
    return spec;
}

// Measures a piece by itself on one line: clipping does not wrap. Kerning against its neighbours
// and any letter spacing are left out, so callers have to allow for both.
double widthOf(const std::string& text, const Font& font) {
    TextLayoutSpec spec;
    spec.text = AttributedString(text);
    spec.font = font;
    spec.lineBreakMode = LineBreakMode::ByClipping;
    return measureText(spec).size.width;
}

// The text is made by a function, and the word's range is worked out from the finished text,
// because its byte offsets are known only then.
struct LongWordCase {
    const char* name;
    std::function<Graphemes()> make;
    double width;
    // Bytes where the unbreakable word begins and ends: its lines but the last are full.
    std::function<std::pair<std::size_t, std::size_t>(const Graphemes&)> word;
    double kern = 0;  // letter spacing
};

// Counts code points rather than bytes or graphemes, by skipping UTF-8 continuation bytes, which
// have the form 10xxxxxx. An e with its accent is 3 bytes and counts 2; the family emoji is 11
// bytes and counts 3.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::pair<std::size_t, std::size_t> whole(const Graphemes& g) { return {0, g.text.size()}; }

std::vector<LongWordCase> longWordCases() {
    return {
        {"letters",
         [] {
             Graphemes g;
             // Since 7 and 26 share no factor, the letters run a, h, o, v, c and so on through the
             // whole alphabet before repeating, which mixes narrow and wide glyphs in a line.
             for (int i = 0; i < 3000; ++i) g.add(std::string(1, char('a' + (i * 7) % 26)));
             return g;
         },
         200, whole},
        {"combining marks",
         [] {
             Graphemes g;
             for (int i = 0; i < 800; ++i) g.add(i % 3 == 0 ? std::string(kCombiningE) : "x");
             return g;
         },
         150, whole},
        {"emoji sequences held together",
         [] {
             Graphemes g;
             for (int i = 0; i < 300; ++i) {
                 g.add(kFamily);
                 // Without the joiner a line could break between two emoji as an ordinary
                 // opportunity, and the run would not be one long word.
                 g.add(kWordJoiner);
             }
             return g;
         },
         120, whole},
        {"letter spacing",
         [] {
             Graphemes g;
             for (int i = 0; i < 800; ++i) g.add(std::string(1, char('a' + (i * 7) % 26)));
             return g;
         },
         190, whole, 1.5},
        {"a word between words",
         [] {
             Graphemes g;
             for (char c : std::string("Look here: ")) g.add(std::string(1, c));
             for (int i = 0; i < 1200; ++i) g.add(std::string(1, char('a' + (i * 5) % 26)));
             for (char c : std::string(" and after it, more words.")) g.add(std::string(1, c));
             return g;
         },
         180,
         [](const Graphemes&) {
             // "Look here: " is 11 bytes of ASCII, so the word covers bytes 11 to 1211, the end
             // not included.
             return std::pair<std::size_t, std::size_t>{11, 11 + 1200};
         }},
    };
}

}  // namespace

TEST(LongWord, BreaksByGraphemeIntoFullLinesWithinTheWidth) {
    for (const auto& c : longWordCases()) {
        SCOPED_TRACE(c.name);
        const Graphemes g = c.make();
        TextLayoutSpec spec = wrapping(g.text, c.width);
        if (c.kern != 0) {
            TextAttributes spaced;
            spaced.kern = c.kern;
            spec.text.addAttributes(spaced);
        }
        const TextLines laid = layOutLinesForTesting(spec);
        // The line offsets index the laid out text, so they can be compared with the grapheme
        // starts only if that text is unchanged.
        ASSERT_EQ(laid.text, g.text);
        ASSERT_GT(laid.lines.size(), 3u);
        const auto [wordStart, wordEnd] = c.word(g);
        std::size_t next = 0;
        for (std::size_t i = 0; i < laid.lines.size(); ++i) {
            const TextLine& line = laid.lines[i];
            SCOPED_TRACE("line " + std::to_string(i));
            // Every byte on one line, in order; no grapheme split between two lines.
            ASSERT_EQ(line.start, next);
            ASSERT_TRUE(g.startsAt(line.start));
            next = line.start + line.length;
            EXPECT_LE(line.width, c.width + 0.01);
            // A line of the word that the next line goes on with holds all that fits: the
            // next grapheme would not.
            const std::size_t end = line.start + line.length;
            // Lines that begin before the word, and the line on which it ends, may be short for
            // good reason and are passed over.
            if (line.start >= wordStart && end < wordEnd) {
                // Finds the first start after the line's end, which is where the next grapheme
                // stops. If a line ends at byte 11, before a joiner, this gives 14; for the last
                // grapheme there is no later start and the text's end serves.
                auto it = std::upper_bound(g.starts.begin(), g.starts.end(), end);
                const std::size_t graphemeEnd = it == g.starts.end() ? g.text.size() : *it;
                // The piece is measured without letter spacing, so the spacing it would bring is
                // added by hand.
                const double nextWidth =
                    widthOf(g.text.substr(end, graphemeEnd - end), spec.font) + c.kern;
                // The half point of slack covers what differs when a grapheme is measured alone
                // instead of beside its neighbour.
                EXPECT_GT(line.width + nextWidth, c.width - 0.5);
            }
        }
        EXPECT_EQ(next, g.text.size());
        // What is measured is what is laid out.
        const TextMeasure m = measureText(spec);
        EXPECT_EQ(std::size_t(m.lineCount), laid.lines.size());
        EXPECT_LE(m.size.width, c.width);
    }
}

// Pango's own breaking, for comparison, whatever a failed test left behind.
struct PangoBreaksLongWords {
    // The switch is shared state outside the object, and the destructor sets it to true instead of
    // to its former value, so these scopes must not be nested.
    PangoBreaksLongWords() { setBreaksLongWordsForTesting(false); }
    ~PangoBreaksLongWords() { setBreaksLongWordsForTesting(true); }
};

// Where Pango's own breaking is still quick enough to wait for, the text is laid out as Pango
// lays it out: the same lines, the same widths (its hyphens included), the same measure. (Not
// with letter spacing: the hyphen here is a letter and takes its space.)
TEST(LongWord, LaysOutAsPangoDoesItself) {
    // The i / 26 term shifts the pattern by one after each 26 letters: with a step of 7, letter 0
    // is 'a' but letter 26 is 'b'. Lines therefore do not all repeat the same run.
    auto letters = [](int n, int step) {
        std::string word;
        for (int i = 0; i < n; ++i) word += char('a' + (i * step + i / 26) % 26);
        return word;
    };
    std::string kerned;  // pairs a font moves closer
    for (int i = 0; i < 150; ++i) kerned += "AVTeWaYo";
    std::string hebrew;
    for (int i = 0; i < 300; ++i) hebrew += "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    struct Case {
        const char* name;
        std::function<TextLayoutSpec()> make;
    };
    // The text is captured by value because the returned function runs later, in the loop, when
    // the argument is gone.
    auto plain = [](std::string text, double width) {
        return [text, width] { return wrapping(text, width); };
    };
    const std::vector<Case> cases = {
        {"a word", plain(letters(1500, 7), 200)},
        {"narrow", plain(letters(400, 3), 40)},
        {"between words", plain("Intro words here: " + letters(900, 7) + " and after it", 130)},
        {"two words and lines", plain(letters(300, 5) + " short " + letters(700, 11) + "\n" +
                                          "next paragraph " + letters(200, 3),
                                      170)},
        {"kerning pairs", plain(kerned, 150)},
        {"right to left", plain(hebrew, 160)},
        {"combining marks",
         [] {
             std::string t;
             for (int i = 0; i < 500; ++i) t += i % 2 ? std::string(kCombiningE) : "o";
             return wrapping(t, 140);
         }},
        {"a bold middle",
         [&] {
             TextLayoutSpec spec = wrapping(letters(1200, 7), 180);
             TextAttributes bold;
             bold.font = Font::boldSystemFontOfSize(17);
             // The font changes in weight and size inside the word, so a break cannot be placed by
             // assuming one font throughout.
             spec.text.addAttributes(bold, 300, 400);
             return spec;
         }},
        {"first line indent",
         [&] {
             TextLayoutSpec spec = wrapping("Some words first " + letters(800, 7), 200);
             ParagraphStyle paragraph;
             // Leaves 200 - 40 = 160 points for the first line and the full 200 for those after
             // it.
             paragraph.firstLineHeadIndent = 40;
             TextAttributes a;
             a.paragraphStyle = paragraph;
             spec.text.addAttributes(a);
             return spec;
         }},
        {"centred",
         [&] {
             TextLayoutSpec spec = wrapping(letters(800, 7), 200);
             spec.alignment = TextAlignment::Center;
             return spec;
         }},
        {"unlimited lines, cut at the tail",
         [&] {
             TextLayoutSpec spec = wrapping(letters(800, 7), 200);
             // With no line limit there is nothing to cut, so this mode has to wrap the word just
             // as the others do.
             spec.lineBreakMode = LineBreakMode::ByTruncatingTail;
             return spec;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayoutSpec spec = c.make();
        const TextLines ours = layOutLinesForTesting(spec);
        const TextMeasure ourMeasure = measureText(spec);
        TextLines pangos;
        TextMeasure pangoMeasure;
        {
            // Lives only for this block, so the switch is back before the assertions below, which
            // may leave the test, and before the next case is laid out.
            PangoBreaksLongWords pango;
            pangos = layOutLinesForTesting(spec);
            pangoMeasure = measureText(spec);
        }
        // Has to stop the test on a mismatch, since the loop indexes both lists with one counter.
        ASSERT_EQ(ours.lines.size(), pangos.lines.size());
        ASSERT_GT(ours.lines.size(), 3u);
        for (std::size_t i = 0; i < ours.lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i));
            EXPECT_EQ(ours.lines[i].start, pangos.lines[i].start);
            EXPECT_EQ(ours.lines[i].length, pangos.lines[i].length);
            EXPECT_NEAR(ours.lines[i].width, pangos.lines[i].width, 0.01);
        }
        EXPECT_EQ(ourMeasure.size, pangoMeasure.size);
        EXPECT_EQ(ourMeasure.totalLines, pangoMeasure.totalLines);
    }
}

TEST(LongWord, TheWordGoesToALineOfItsOwnAfterTheWordsBeforeIt) {
    const std::string word(400, 'w');
    const TextLines laid = layOutLinesForTesting(wrapping("Before it: " + word + " after", 160));
    ASSERT_GE(laid.lines.size(), 3u);
    // The space before the word stays with the first line, so the second starts exactly at the
    // word.
    EXPECT_EQ(laid.text.substr(laid.lines[0].start, laid.lines[0].length), "Before it: ");
    // Compared with as many w's as the line has bytes, so the check does not depend on the font's
    // widths.
    EXPECT_EQ(laid.text.substr(laid.lines[1].start, laid.lines[1].length),
              std::string(laid.lines[1].length, 'w'));
    EXPECT_TRUE(laid.text.substr(laid.lines.back().start).ends_with("after"));
}

TEST(LongWord, AFirstLineIndentGivesTheFirstLineItsOwnWidth) {
    TextLayoutSpec spec = wrapping(std::string(600, 'm'), 200);
    ParagraphStyle paragraph;
    paragraph.firstLineHeadIndent = 60;
    TextAttributes a;
    a.paragraphStyle = paragraph;
    spec.text.addAttributes(a);
    const TextLines laid = layOutLinesForTesting(spec);
    ASSERT_GT(laid.lines.size(), 3u);
    // The first line has 200 - 60 = 140 points, and must fill more than 120 of them. The 20 points
    // of slack are room for the one 'm' that no longer fitted.
    EXPECT_LE(laid.lines[0].width, 200 - 60 + 0.01);
    EXPECT_GT(laid.lines[0].width, 200 - 60 - 20);
    // The last line is left out because it holds whatever remains and may be short.
    for (std::size_t i = 1; i + 1 < laid.lines.size(); ++i) {
        EXPECT_LE(laid.lines[i].width, 200.01);
        EXPECT_GT(laid.lines[i].width, 200 - 20);
    }
}

TEST(LongWord, ALineLimitCutsTheWordWithAnEllipsis) {
    auto label = std::make_shared<Label>(Rect{0, 0, 180, 200});
    label->setFont(Font::systemFontOfSize(15));
    label->setNumberOfLines(3);
    label->setLineBreakMode(LineBreakMode::ByTruncatingTail);
    label->setText(std::string(15000, 'k'));
    // The height offered is far more than needed, so only the limit of three lines holds the
    // result down.
    const Size size = label->sizeThatFits({180, 1e6});
    EXPECT_LE(size.width, 180);
    // Half a line of tolerance accepts small rounding but still tells three lines from two or
    // four.
    EXPECT_NEAR(size.height, 3 * label->font().lineHeight(), label->font().lineHeight() / 2);
    // The label gets the size just measured before it is asked about truncation, so the answer
    // comes from the line limit and not from a frame that is too low.
    label->setFrame({0, 0, 180, size.height});
    EXPECT_TRUE(label->isTruncated());
    // Counts the lines the text would need without the limit, hence far more than the three shown.
    EXPECT_GT(label->requiredLineCount(), 100);
    // The same text and settings are laid out directly to get at each line's width, the cut last
    // line included.
    TextLayoutSpec spec;
    spec.text = AttributedString(std::string(15000, 'k'));
    spec.font = label->font();
    spec.numberOfLines = 3;
    spec.lineBreakMode = LineBreakMode::ByTruncatingTail;
    spec.width = 180;
    const TextLines laid = layOutLinesForTesting(spec);
    ASSERT_EQ(laid.lines.size(), 3u);
    for (const auto& line : laid.lines) EXPECT_LE(line.width, 180.01);
}

// The bound on what is laid out: a text at it is whole; past it, it is cut at a grapheme and
// ends in an ellipsis, so its measure stays that of the bound however long it is.
TEST(TextBound, ATextPastTheBoundIsCutAtAGraphemeWithAnEllipsis) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        const char* name;
        std::string text;
        std::string expectedEnd;  // of the text laid out; empty: the whole text
    };
    std::string combining;
    // Two characters a grapheme, so the bound of 20,000 falls after 10,000 whole graphemes and the
    // accent stays with its letter.
    for (int i = 0; i < 15000; ++i) combining += kCombiningE;  // 30,000 characters
    std::string emoji;
    // Three characters of emoji and a space make 4, and 5,000 of them come to exactly 20,000. The
    // "x" added in the last case is then the one character too many.
    for (int i = 0; i < 5000; ++i) emoji += std::string(kFamily) + " ";  // 20,000 characters
    const std::vector<Case> cases = {
        {"at the bound", std::string(20000, 'a'), ""},
        {"one past", std::string(20001, 'a'), std::string(20000, 'a') + ellipsis},
        {"words", std::string(100000, 'b'), std::string(20000, 'b') + ellipsis},
        {"combining marks", combining, std::string(kCombiningE) + ellipsis},
        {"emoji at the bound", emoji, ""},
        {"emoji past it", emoji + "x", std::string(kFamily) + " " + ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLines laid = layOutLinesForTesting(wrapping(c.text, 300));
        if (c.expectedEnd.empty()) {
            EXPECT_EQ(laid.text, c.text);
            continue;
        }
        // Keeps the unsigned subtraction on the next line from wrapping round when the text is
        // shorter than expected.
        ASSERT_GE(laid.text.size(), c.expectedEnd.size());
        EXPECT_EQ(laid.text.substr(laid.text.size() - c.expectedEnd.size()), c.expectedEnd);
        // The start of the text, as it was.
        EXPECT_EQ(c.text.compare(0, laid.text.size() - ellipsis.size(), laid.text, 0,
                                 laid.text.size() - ellipsis.size()),
                  0);
        // At most 20,000 characters of the text and one for the ellipsis.
        EXPECT_LE(characters(laid.text), 20001u);
    }
}

TEST(TextBound, AVeryLongTextMeasuresAsItsBoundedStart) {
    auto label = std::make_shared<Label>(Rect{0, 0, 300, 10});
    label->setFont(Font::systemFontOfSize(14));
    label->setNumberOfLines(0);
    std::string words;
    while (words.size() < 1000000) words += "many words ";
    label->setText(words);
    const Size huge = label->sizeThatFits({300, 1e9});
    // The words are ASCII, so 20,000 bytes are also 20,000 characters, the most that is laid out
    // without a cut.
    label->setText(words.substr(0, 20000));
    const Size bound = label->sizeThatFits({300, 1e9});
    // The cut falls inside the text and adds an ellipsis, which can move the last words to another
    // line, so two lines of difference are allowed.
    EXPECT_NEAR(huge.height, bound.height, 2 * label->font().lineHeight());
    // Without this, two heights that were both far too small would also agree.
    EXPECT_GT(bound.height, 100 * label->font().lineHeight());
}
