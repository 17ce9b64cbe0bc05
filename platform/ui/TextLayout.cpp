#include "ui/internal/TextLayout.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"
#include "ui/Screen.h"

namespace ui {

namespace {

// Pango's font map is not thread-safe: every use of the shared context holds this lock (the
// main thread, and the warm-up below). Never destroyed: the warm-up may outlive exit's
// destructors.
std::mutex& textLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Callers waiting for the lock; the warm-up lets them go first, so that a screen's text never
// waits for more than the one font being warmed.
std::atomic<int> gWaiting{0};
// Set at exit: the warm-up stops after its current step.
std::atomic<bool> gStopWarming{false};

struct TextLock {
    TextLock() {
        ++gWaiting;
        textLock().lock();
        --gWaiting;
    }
    ~TextLock() { textLock().unlock(); }
    TextLock(const TextLock&) = delete;
    TextLock& operator=(const TextLock&) = delete;
};

PangoContext* sharedContext() {
    static PangoContext* ctx = [] {
        // Pango's font map starts fontconfig on a thread of its own, which reads the
        // environment while loading the configuration; started here first, that thread finds
        // it loaded and reads nothing.
        FcInit();
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* c = pango_font_map_create_context(map);
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(c, opts);
        cairo_font_options_destroy(opts);
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return ctx;
}

PangoFontDescription* describe(const Font& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.familyName().c_str());
    pango_font_description_set_weight(d, PangoWeight(f.weight()));
    pango_font_description_set_style(d, f.isItalic() ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
    if (f.isCondensed()) pango_font_description_set_stretch(d, PANGO_STRETCH_CONDENSED);
    pango_font_description_set_absolute_size(d, f.pointSize() * PANGO_SCALE);
    return d;
}

guint16 channel(double v) { return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

thread_local long tShapings = 0;

// U+2028: a line break inside the paragraph. Pango ends its items at one, so a long word cut
// by them is shaped and broken piece by piece.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";

// Line breaks put into a layout's text, in order: each goes before the byte `at` of the text
// as given (a hyphen where Pango would draw one, and a line separator). `from` is where it
// starts in the layout's text.
struct Insertion {
    std::size_t at = 0;
    std::string text;
    std::size_t from = 0;
};
using Insertions = std::vector<Insertion>;
constexpr const char* kInsertionsKey = "tunora-inserted-breaks";

// Kept on the layout, so that its indices read back as the given text's.
const Insertions* insertionsOf(PangoLayout* layout) {
    return static_cast<const Insertions*>(g_object_get_data(G_OBJECT(layout), kInsertionsKey));
}

// An index of the layout's text as an index of the text it was given (an index inside an
// insertion is where the insertion goes).
std::size_t givenIndex(PangoLayout* layout, std::size_t index) {
    const Insertions* insertions = insertionsOf(layout);
    if (!insertions || insertions->empty()) return index;
    auto after = std::upper_bound(insertions->begin(), insertions->end(), index,
                                  [](std::size_t i, const Insertion& x) { return i < x.from; });
    if (after == insertions->begin()) return index;
    const Insertion& last = *std::prev(after);
    const std::size_t lastEnd = last.from + last.text.size();
    if (index < lastEnd) return last.at;
    return last.at + (index - lastEnd);
}

// An index of the given text as an index of the layout's text: an insertion at an index
// belongs to the range that ends there, not to the one that starts there.
std::size_t withInsertions(const Insertions& insertions, std::size_t index) {
    auto after = std::upper_bound(insertions.begin(), insertions.end(), index,
                                  [](std::size_t i, const Insertion& x) { return i < x.at; });
    if (after == insertions.begin()) return index;
    const Insertion& last = *std::prev(after);
    return last.from + last.text.size() + (index - last.at);
}

// The text, its attributes, alignment and paragraph settings; no width, no wrapping.
LayoutPtr styledLayout(const TextLayoutSpec& spec, bool withColour, std::size_t length,
                       const Insertions& insertions) {
    LayoutPtr layout(pango_layout_new(sharedContext()));
    const std::string& given = spec.text.string();
    length = std::min(length, given.size());
    if (insertions.empty()) {
        pango_layout_set_text(layout.get(), given.c_str(), int(length));
    } else {
        std::string text;
        text.reserve(length + insertions.size() * 8);
        std::size_t from = 0;
        for (const Insertion& insertion : insertions) {
            text.append(given, from, insertion.at - from);
            text += insertion.text;
            from = insertion.at;
        }
        text.append(given, from, length - from);
        pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
    }
    PangoFontDescription* base = describe(spec.font);
    pango_layout_set_font_description(layout.get(), base);
    pango_font_description_free(base);

    PangoAttrList* attrs = pango_attr_list_new();
    auto insert = [&](PangoAttribute* a, std::size_t start, std::size_t len) {
        a->start_index = guint(withInsertions(insertions, start));
        a->end_index = guint(withInsertions(insertions, start + len));
        pango_attr_list_insert(attrs, a);
    };
    if (withColour) {
        PangoAttribute* fg = pango_attr_foreground_new(channel(spec.color.r), channel(spec.color.g),
                                                       channel(spec.color.b));
        fg->start_index = 0;
        fg->end_index = G_MAXUINT;
        pango_attr_list_insert(attrs, fg);
        if (spec.color.a < 1) {
            PangoAttribute* al = pango_attr_foreground_alpha_new(channel(spec.color.a));
            al->start_index = 0;
            al->end_index = G_MAXUINT;
            pango_attr_list_insert(attrs, al);
        }
    }
    std::optional<ParagraphStyle> paragraph;
    for (const auto& run : spec.text.runs()) {
        const TextAttributes& a = run.attributes;
        if (a.font) {
            PangoFontDescription* d = describe(*a.font);
            insert(pango_attr_font_desc_new(d), run.start, run.length);
            pango_font_description_free(d);
        }
        if (a.foregroundColor) {
            const Color c = a.foregroundColor->resolved(spec.dark);
            insert(pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b)), run.start,
                   run.length);
            insert(pango_attr_foreground_alpha_new(channel(c.a)), run.start, run.length);
        }
        if (a.backgroundColor) {
            const Color c = a.backgroundColor->resolved(spec.dark);
            insert(pango_attr_background_new(channel(c.r), channel(c.g), channel(c.b)), run.start,
                   run.length);
            insert(pango_attr_background_alpha_new(channel(c.a)), run.start, run.length);
        }
        if (a.underline && *a.underline)
            insert(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run.start, run.length);
        if (a.strikethrough && *a.strikethrough)
            insert(pango_attr_strikethrough_new(TRUE), run.start, run.length);
        if (a.kern)
            insert(pango_attr_letter_spacing_new(int(*a.kern * PANGO_SCALE)), run.start,
                   run.length);
        if (a.paragraphStyle && !paragraph) paragraph = a.paragraphStyle;
    }
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);

    TextAlignment align = paragraph ? paragraph->alignment : spec.alignment;
    if (paragraph && paragraph->alignment == TextAlignment::Natural) align = spec.alignment;
    switch (align) {
        case TextAlignment::Center:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
            break;
        case TextAlignment::Justified:
            pango_layout_set_justify(layout.get(), TRUE);
            break;
        default:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
            break;
    }
    if (paragraph) {
        pango_layout_set_spacing(layout.get(), int(paragraph->lineSpacing * PANGO_SCALE));
        if (paragraph->lineHeightMultiple > 0)
            pango_layout_set_line_spacing(layout.get(), float(paragraph->lineHeightMultiple));
        pango_layout_set_indent(
            layout.get(),
            int((paragraph->firstLineHeadIndent - paragraph->headIndent) * PANGO_SCALE));
    }
    return layout;
}

// Off in tests only: Pango breaks long words itself.
bool gBreaksLongWords = true;

// Shorter stretches without a break cost Pango nothing worth avoiding.
constexpr int kLongRun = 32;

// Whether the text may hold a stretch of kLongRun characters without a break opportunity:
// first the bytes (no space in that many characters), then the line-break rules.
bool mayHoldLongRun(std::string_view text) {
    int stretch = 0;
    bool found = false;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            stretch = 0;
        else if ((c & 0xC0) != 0x80 && ++stretch >= kLongRun) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    const long chars = g_utf8_strlen(text.data(), gssize(text.size()));
    std::vector<PangoLogAttr> attrs(std::size_t(chars) + 1);
    pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_get_default(),
                        attrs.data(), int(attrs.size()));
    long since = 0;
    for (long i = 1; i < chars; ++i) {
        if (attrs[std::size_t(i)].is_line_break || attrs[std::size_t(i)].is_mandatory_break)
            since = i;
        else if (i - since >= kLongRun)
            return true;
    }
    return false;
}

// Pango breaks a word wider than its line by shaping the rest of the paragraph again for
// every line it takes, and measuring it again for every break it tries: a word of n
// characters costs it n² (25,000 characters, over a second; 200,000, over a minute). Where a
// paragraph holds a stretch without a break opportunity that is wider than a whole line,
// the places Pango would break it, by grapheme, are found here in one pass over the widths
// of the text shaped once on a single line, and a line separator is put at each, after the
// hyphen Pango would draw there: Pango then lays out short pieces, each on a line of its
// own, and breaks the rest of the text as before. Such a stretch begins a line (Pango breaks
// before it, as it does not fit on the line it would follow), and each of its lines but the
// last holds the graphemes that fit with the hyphen. None when no stretch is that wide.
Insertions breaksInLongRuns(const TextLayoutSpec& spec, std::size_t length, double width) {
    Insertions insertions;
    const std::string_view text(spec.text.string().data(),
                                std::min(length, spec.text.string().size()));
    if (!mayHoldLongRun(text)) return insertions;
    LayoutPtr single = styledLayout(spec, false, text.size(), {});
    const char* shaped = pango_layout_get_text(single.get());
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(single.get(), &attrCount);
    const std::size_t chars = attrCount > 0 ? std::size_t(attrCount - 1) : 0;
    // Byte offset of each character; its width as shaped, and the run it was shaped in.
    std::vector<std::size_t> byteOf;
    byteOf.reserve(chars + 1);
    for (const char* p = shaped; std::size_t(p - shaped) < text.size() && byteOf.size() < chars;
         p = g_utf8_next_char(p))
        byteOf.push_back(std::size_t(p - shaped));
    while (byteOf.size() <= chars) byteOf.push_back(text.size());
    auto charAt = [&](std::size_t byte) {
        return std::size_t(std::lower_bound(byteOf.begin(), byteOf.end(), byte) - byteOf.begin());
    };
    std::vector<int> widths(chars, 0);
    std::vector<const PangoItem*> itemOf(chars, nullptr);
    std::vector<int> scratch;
    for (GSList* l = pango_layout_get_lines_readonly(single.get()); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        for (GSList* r = line->runs; r; r = r->next) {
            auto* run = static_cast<PangoGlyphItem*>(r->data);
            const std::size_t first = charAt(std::size_t(run->item->offset));
            const auto count = std::size_t(run->item->num_chars);
            if (first + count > chars) continue;
            scratch.assign(count, 0);
            pango_glyph_item_get_logical_widths(run, shaped, scratch.data());
            std::copy(scratch.begin(), scratch.end(), widths.begin() + long(first));
            std::fill(itemOf.begin() + long(first), itemOf.begin() + long(first + count),
                      run->item);
        }
    }
    std::vector<std::int64_t> before(chars + 1, 0);  // widths of the characters before each
    for (std::size_t i = 0; i < chars; ++i) before[i + 1] = before[i] + widths[i];
    // Per font: the hyphen Pango adds at a break inside a word (U+2010 where the font has it,
    // else '-') and its width, and how close to a line's end a break is too close to call by
    // the widths above (half an average character: further than kerning moves a glyph).
    struct FontFacts {
        std::string hyphen = "-";
        std::int64_t hyphenWidth = 0;
        std::int64_t margin = 0;
    };
    std::map<PangoFont*, FontFacts> facts;
    auto factsOf = [&](std::size_t i) -> const FontFacts& {
        const PangoItem* item = itemOf[i];
        PangoFont* font = item ? item->analysis.font : nullptr;
        auto [it, added] = facts.try_emplace(font);
        if (added && font) {
            if (pango_font_has_char(font, 0x2010)) it->second.hyphen = "\xE2\x80\x90";
            PangoGlyphString* glyphs = pango_glyph_string_new();
            pango_shape(it->second.hyphen.c_str(), int(it->second.hyphen.size()), &item->analysis,
                        glyphs);
            it->second.hyphenWidth = pango_glyph_string_get_width(glyphs);
            pango_glyph_string_free(glyphs);
            PangoFontMetrics* metrics = pango_font_get_metrics(font, item->analysis.language);
            it->second.margin =
                std::int64_t(pango_font_metrics_get_approximate_char_width(metrics)) / 2;
            pango_font_metrics_unref(metrics);
        }
        return it->second;
    };
    // Letter spacing goes in after shaping, a space for each grapheme: where there is any,
    // the widths as shaped on one line decide, and the hyphen, a grapheme of the text here,
    // takes its space too.
    const bool letterSpaced = std::any_of(
        spec.text.runs().begin(), spec.text.runs().end(),
        [](const AttributedString::Run& r) { return r.attributes.kern.value_or(0) != 0; });
    auto spacingAt = [&](std::size_t i) -> std::int64_t {
        if (!letterSpaced) return 0;
        return std::int64_t(spec.text.attributesAt(byteOf[i]).kern.value_or(0) * PANGO_SCALE);
    };
    // The width of the line [from, cut) as Pango shapes it once it breaks there: the part in
    // the item of its last character shaped again, with the hyphen; the rest as shaped above.
    std::string piece;
    std::unique_ptr<PangoGlyphString, void (*)(PangoGlyphString*)> pieceGlyphs(
        pango_glyph_string_new(), pango_glyph_string_free);
    auto shapedWidth = [&](std::size_t from, std::size_t cut) {
        const PangoItem* item = itemOf[cut - 1];
        const std::size_t partStart = std::max(from, charAt(std::size_t(item->offset)));
        piece.assign(shaped + byteOf[partStart], byteOf[cut] - byteOf[partStart]);
        if (attrs[cut].break_inserts_hyphen) piece += factsOf(cut - 1).hyphen;
        pango_shape_with_flags(piece.data(), int(piece.size()), piece.data(), int(piece.size()),
                               &item->analysis, pieceGlyphs.get(), PANGO_SHAPE_NONE);
        return before[partStart] - before[from] +
               std::int64_t(pango_glyph_string_get_width(pieceGlyphs.get()));
    };

    const int lineWidth = int(width * PANGO_SCALE);
    const int indent = pango_layout_get_indent(single.get());
    const bool centred = pango_layout_get_alignment(single.get()) == PANGO_ALIGN_CENTER;
    // The width Pango gives a line, as it does: the first line of a paragraph gives up a
    // positive indent, the others a negative one; centred text has no indent.
    auto widthOfLine = [&](bool paragraphStart) {
        int w = lineWidth;
        if (!centred && paragraphStart && indent >= 0) w -= indent;
        if (!centred && !paragraphStart && indent < 0) w += indent;
        return std::int64_t(std::max(w, 0));
    };
    auto canCut = [&](std::size_t i) {
        return attrs[i].is_cursor_position && attrs[i].is_char_break &&
               !attrs[i].break_removes_preceding;
    };
    auto extra = [&](std::size_t i) -> std::int64_t {
        return attrs[i].break_inserts_hyphen ? factsOf(i - 1).hyphenWidth + spacingAt(i - 1) : 0;
    };
    std::vector<std::size_t> candidates;

    std::size_t fromByte = 0;
    for (GSList* l = pango_layout_get_lines_readonly(single.get()); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        const std::size_t lineStart = charAt(std::size_t(line->start_index));
        const std::size_t lineEnd =
            std::min(chars, charAt(std::size_t(line->start_index + line->length)));
        std::size_t runStart = lineStart;
        for (std::size_t i = lineStart + 1; i <= lineEnd; ++i) {
            if (i < lineEnd && !attrs[i].is_line_break && !attrs[i].is_mandatory_break) continue;
            // The stretch [runStart, i) without its trailing white space, which hangs.
            std::size_t end = i;
            while (end > runStart && attrs[end - 1].is_white) --end;
            bool paragraphStart = runStart == lineStart && line->is_paragraph_start;
            std::size_t from = runStart;
            while (from < end && before[end] - before[from] > widthOfLine(paragraphStart)) {
                const std::int64_t room = widthOfLine(paragraphStart);
                // Where Pango breaks the line: the furthest place that fits, by the widths as
                // shaped on one line, or where that is too close to call, by the line shaped
                // again with its hyphen; at least one grapheme on.
                std::size_t first = from + 1;
                while (first < end && !canCut(first)) ++first;
                candidates.clear();
                for (std::size_t next = first; next < end; ++next) {
                    if (before[next] - before[from] > room + factsOf(next - 1).margin) break;
                    if (canCut(next)) candidates.push_back(next);
                }
                std::size_t cut = first;
                for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
                    const std::int64_t estimate = before[*c] - before[from] + extra(*c);
                    const bool fits =
                        estimate < room - factsOf(*c - 1).margin ||
                        (letterSpaced ? estimate <= room : shapedWidth(from, *c) <= room);
                    if (fits) {
                        cut = *c;
                        break;
                    }
                }
                if (cut >= end) break;
                Insertion insertion;
                insertion.at = byteOf[cut];
                if (attrs[cut].break_inserts_hyphen) insertion.text = factsOf(cut - 1).hyphen;
                insertion.text += kLineSeparator;
                insertion.from = insertion.at + fromByte;
                fromByte += insertion.text.size();
                insertions.push_back(std::move(insertion));
                from = cut;
                paragraphStart = false;
            }
            runStart = i;
        }
    }
    return insertions;
}

// `withColour` false: the base colour is left to cairo's source at drawing, so that one shaped
// layout serves every colour (a label is measured without its colour, then drawn with it).
// `length`: the text's first bytes only (the attributes past them go unused).
LayoutPtr makeLayout(const TextLayoutSpec& spec, int maxLines, bool withColour,
                     std::size_t length = std::string::npos) {
    ++tShapings;
    LineBreakMode mode = spec.lineBreakMode;
    bool wraps = spec.width > 0 && mode != LineBreakMode::ByClipping && maxLines != 1;
    bool truncates = mode == LineBreakMode::ByTruncatingHead ||
                     mode == LineBreakMode::ByTruncatingTail ||
                     mode == LineBreakMode::ByTruncatingMiddle;
    // Pango widths are ints in 1/1024 points: a width past that range (a "no limit" of 1e9)
    // means no width at all.
    const bool widthApplies =
        spec.width > 0 && (wraps || truncates) && spec.width * PANGO_SCALE < double(INT_MAX);
    // Long words are broken here where the text wraps by word. Not where Pango cuts each
    // paragraph after some lines: its last line takes the rest of the paragraph, which a
    // separator would end; that costs Pango only those few lines.
    Insertions insertions;
    if (gBreaksLongWords && widthApplies && wraps && mode != LineBreakMode::ByCharWrapping &&
        !(truncates && maxLines > 0))
        insertions = breaksInLongRuns(spec, length, spec.width);
    LayoutPtr layout = styledLayout(spec, withColour, length, insertions);
    if (!insertions.empty())
        g_object_set_data_full(G_OBJECT(layout.get()), kInsertionsKey,
                               new Insertions(std::move(insertions)),
                               [](gpointer p) { delete static_cast<Insertions*>(p); });
    if (widthApplies) pango_layout_set_width(layout.get(), int(spec.width * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), mode == LineBreakMode::ByCharWrapping
                                            ? PANGO_WRAP_CHAR
                                            : PANGO_WRAP_WORD_CHAR);
    if (truncates && spec.width > 0) {
        pango_layout_set_ellipsize(
            layout.get(), mode == LineBreakMode::ByTruncatingHead     ? PANGO_ELLIPSIZE_START
                          : mode == LineBreakMode::ByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                      : PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout.get(), maxLines > 0 ? -maxLines : -1000000);
    }
    return layout;
}

bool truncatingMode(LineBreakMode mode) {
    return mode == LineBreakMode::ByTruncatingHead || mode == LineBreakMode::ByTruncatingTail ||
           mode == LineBreakMode::ByTruncatingMiddle;
}

// The width makeLayout gives Pango for these lines, or -1 when it gives none.
double appliedWidth(const TextLayoutSpec& spec, int maxLines) {
    const LineBreakMode mode = spec.lineBreakMode;
    const bool wraps = spec.width > 0 && mode != LineBreakMode::ByClipping && maxLines != 1;
    if (spec.width > 0 && (wraps || truncatingMode(mode)) &&
        spec.width * PANGO_SCALE < double(INT_MAX))
        return spec.width;
    return -1;
}

template <class T>
void putValue(std::string& key, const T& v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putString(std::string& key, const std::string& s) {
    putValue(key, s.size());
    key += s;
}

void putFont(std::string& key, const Font& f) {
    putString(key, f.familyName());
    putValue(key, f.weight());
    putValue(key, f.isItalic());
    putValue(key, f.isCondensed());
    putValue(key, f.pointSize());
}

void putColor(std::string& key, const Color& c) {
    putValue(key, c.r), putValue(key, c.g), putValue(key, c.b), putValue(key, c.a);
}

// Everything makeLayout (without the colour) hands Pango, in a canonical form: the line limit
// only where it changes the layout, the width only where it is applied.
std::string layoutKey(const TextLayoutSpec& spec, int maxLines) {
    std::string key;
    key.reserve(spec.text.length() + 64 + spec.text.runs().size() * 48);
    const bool truncates = truncatingMode(spec.lineBreakMode);
    putFont(key, spec.font);
    putValue(key, int(spec.alignment));
    putValue(key, int(spec.lineBreakMode));
    putValue(key, truncates && spec.width > 0 ? maxLines : (maxLines == 1 ? 1 : 0));
    const double width = appliedWidth(spec, maxLines);
    putValue(key, width > 0 ? width : (truncates && spec.width > 0 ? -2.0 : -1.0));
    putValue(key, spec.text.runs().size());
    for (const auto& run : spec.text.runs()) {
        const TextAttributes& a = run.attributes;
        putValue(key, run.start), putValue(key, run.length);
        key += char(a.font ? 1 : 0);
        if (a.font) putFont(key, *a.font);
        key += char(a.foregroundColor ? 1 : 0);
        if (a.foregroundColor) putColor(key, a.foregroundColor->resolved(spec.dark));
        key += char(a.backgroundColor ? 1 : 0);
        if (a.backgroundColor) putColor(key, a.backgroundColor->resolved(spec.dark));
        key += char(a.underline && *a.underline ? 1 : 0);
        key += char(a.strikethrough && *a.strikethrough ? 1 : 0);
        key += char(a.kern ? 1 : 0);
        if (a.kern) putValue(key, *a.kern);
        key += char(a.paragraphStyle ? 1 : 0);
        if (a.paragraphStyle) {
            const ParagraphStyle& p = *a.paragraphStyle;
            putValue(key, int(p.alignment));
            putValue(key, p.lineSpacing), putValue(key, p.firstLineHeadIndent);
            putValue(key, p.headIndent), putValue(key, p.lineHeightMultiple);
        }
    }
    putString(key, spec.text.string());
    return key;
}

// Shaping is most of what text costs, and a label's text is shaped again and again: measured
// with its line limit, without it (to know whether it is cut), then drawn. Layouts are kept by
// what shapes them, the most recently used first, so each of these after the first is free.
class LayoutCache {
public:
    PangoLayout* find(const std::string& key) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        uses_.splice(uses_.begin(), uses_, it->second.use);
        return it->second.layout.get();
    }
    PangoLayout* insert(std::string key, PangoLayout* layout) {
        g_object_ref(layout);
        bytes_ += key.size();
        auto [it, added] = entries_.try_emplace(std::move(key));
        if (!added) bytes_ -= it->first.size();
        it->second.layout.reset(layout);
        if (added) {
            uses_.push_front(&it->first);
            it->second.use = uses_.begin();
        }
        while (entries_.size() > kEntries || (bytes_ > kBytes && entries_.size() > 1)) {
            auto last = entries_.find(*uses_.back());
            bytes_ -= last->first.size();
            uses_.pop_back();
            entries_.erase(last);
        }
        return layout;
    }

    void clear() {
        entries_.clear();
        uses_.clear();
        bytes_ = 0;
    }

private:
    // About two screens of labels. A layout holds some tens of bytes per byte of its text:
    // the bound on the texts' bytes keeps a few long ones from holding many megabytes.
    static constexpr std::size_t kEntries = 160;
    static constexpr std::size_t kBytes = std::size_t(256) << 10;
    struct Entry {
        LayoutPtr layout;
        std::list<const std::string*>::iterator use;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::list<const std::string*> uses_;
    std::size_t bytes_ = 0;
};

// Under the text lock, like the font map.
LayoutCache& layoutCache() {
    static auto* cache = new LayoutCache;
    return *cache;
}
// Set by the warm-up for its steps: its texts are nobody's, they would only push out a
// screen's.
bool gUncached = false;
// Off in tests only: every use shapes anew, the colour in the layout.
bool gKeeps = true;

// A layout of the cache (a reference of its own: a later insertion may drop the cache's) or
// one made for this use only.
struct LayoutRef {
    LayoutPtr layout;
    bool kept = false;
    PangoLayout* get() const { return layout.get(); }
};

LayoutRef kept(PangoLayout* layout) {
    return {LayoutPtr(PANGO_LAYOUT(g_object_ref(layout))), true};
}

LayoutRef uncachedLayout(const TextLayoutSpec& spec, int maxLines, bool withColour) {
    return {makeLayout(spec, maxLines, withColour), false};
}

TextLayoutSpec withoutLineLimit(const TextLayoutSpec& spec) {
    TextLayoutSpec unlimited = spec;
    unlimited.numberOfLines = 0;
    unlimited.lineBreakMode = LineBreakMode::ByWordWrapping;
    return unlimited;
}

// Where a text cut at its end after `maxLines` lines may end without changing what is shown:
// after the line that follows them in its wrapped layout `full`. Its last shown line takes
// the rest of its paragraph and is cut to the width at the end, keeping no more of it than
// fits; the next line already holds more than that. One paragraph only: each paragraph of a
// text would show its own first lines. npos when the whole text is needed.
std::size_t tailCutEnd(PangoLayout* full, int maxLines) {
    if (maxLines < 1 || pango_layout_get_line_count(full) <= maxLines + 1) return std::string::npos;
    int index = 0;
    std::size_t end = std::string::npos;
    for (GSList* l = pango_layout_get_lines_readonly(full); l; l = l->next, ++index) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        if (index > 0 && line->is_paragraph_start) return std::string::npos;
        if (index == maxLines) end = std::size_t(line->start_index + line->length);
    }
    return end == std::string::npos ? end : givenIndex(full, end);
}

// The layout of `spec` cut at `maxLines`, shaped once per text, width and attributes. With
// the text's wrapped layout at hand (a measure makes it first): a text that needs no more
// than `maxLines` lines is cut at nothing, its truncating layout is its wrapped one; a text
// cut at its end shapes only the lines up to the cut, not the rest of a long paragraph.
LayoutRef layoutFor(const TextLayoutSpec& spec, int maxLines) {
    if (!gKeeps) return uncachedLayout(spec, maxLines, true);
    if (gUncached) return uncachedLayout(spec, maxLines, false);
    LayoutCache& cache = layoutCache();
    std::string key = layoutKey(spec, maxLines);
    if (PangoLayout* hit = cache.find(key)) return kept(hit);
    std::size_t length = std::string::npos;
    if (truncatingMode(spec.lineBreakMode) && appliedWidth(spec, maxLines) > 0) {
        const TextLayoutSpec unlimited = withoutLineLimit(spec);
        if (PangoLayout* full = cache.find(layoutKey(unlimited, 0))) {
            if (maxLines <= 0 || pango_layout_get_line_count(full) <= maxLines)
                return kept(cache.insert(std::move(key), full));
            if (spec.lineBreakMode == LineBreakMode::ByTruncatingTail)
                length = tailCutEnd(full, maxLines);
        }
    }
    LayoutPtr made = makeLayout(spec, maxLines, false, length);
    return kept(cache.insert(std::move(key), made.get()));
}

// Height of the first `lines` lines in Pango units.
int heightOfLines(PangoLayout* layout, int lines) {
    int count = pango_layout_get_line_count(layout);
    if (lines <= 0 || lines >= count) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return logical.height;
    }
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int bottom = 0;
    for (int i = 0; i < lines; ++i) {
        int y0, y1;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        bottom = y1;
        if (!pango_layout_iter_next_line(it)) break;
    }
    pango_layout_iter_free(it);
    return bottom;
}

double ceilHalf(double v) { return std::ceil(v * 2 - 1e-6) / 2; }

TextMeasure measureTextLocked(const TextLayoutSpec& spec) {
    TextMeasure m;
    if (spec.text.empty()) return m;
    // Lines the text needs without a line limit: the layout below when it had none (no limit
    // and word wrapping, or no width to wrap or cut at), else one of its own, made first so
    // that a text the limit does not cut is shaped once.
    const bool widthApplies = spec.width > 0 && spec.width * PANGO_SCALE < double(INT_MAX);
    const bool ownTotal =
        (spec.numberOfLines == 0 && spec.lineBreakMode == LineBreakMode::ByWordWrapping) ||
        !widthApplies;
    LayoutRef full;
    if (!ownTotal) full = layoutFor(withoutLineLimit(spec), 0);
    LayoutRef layout = layoutFor(spec, spec.numberOfLines);
    int lines = pango_layout_get_line_count(layout.get());
    int shown = spec.numberOfLines > 0 ? std::min(lines, spec.numberOfLines) : lines;
    int height = heightOfLines(layout.get(), shown);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    double width = double(logical.width) / PANGO_SCALE;
    if (spec.width > 0) width = std::min(width, spec.width);
    m.size = {ceilHalf(width), ceilHalf(double(height) / PANGO_SCALE)};
    m.lineCount = shown;
    m.truncated = pango_layout_is_ellipsized(layout.get()) || shown < lines;
    if (spec.lineBreakMode == LineBreakMode::ByClipping && spec.width > 0 &&
        double(logical.width) / PANGO_SCALE > spec.width)
        m.truncated = true;
    m.totalLines = pango_layout_get_line_count(ownTotal ? layout.get() : full.get());
    return m;
}

// Past this many characters a text is cut at a grapheme and ends in an ellipsis: no screen
// has a text that long to show (the longest, podcast and episode descriptions, stay within a
// few thousand characters), and a text many times longer, laid out whole, would hold up the
// frame for as long as it takes to lay it out.
constexpr std::size_t kLaidOutCharacters = 20000;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// `spec`, or the cut copy in `cut` when its text is longer than the bound.
const TextLayoutSpec& withinBound(const TextLayoutSpec& spec, std::optional<TextLayoutSpec>& cut) {
    const std::string& text = spec.text.string();
    if (text.size() <= kLaidOutCharacters) return spec;
    std::size_t at = 0, chars = 0;
    while (at < text.size() && chars < kLaidOutCharacters) {
        at = std::size_t(g_utf8_next_char(text.data() + at) - text.data());
        ++chars;
    }
    if (at >= text.size()) return spec;
    // The last grapheme start at or before the cut, looked for in the characters just before
    // it (a grapheme is a few characters; one of hundreds is cut between characters).
    std::size_t from = at > 256 ? at - 256 : 0;
    while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
    const std::string_view window(text.data() + from, std::min(text.size(), at + 64) - from);
    const long windowChars = g_utf8_strlen(window.data(), gssize(window.size()));
    std::vector<PangoLogAttr> attrs(std::size_t(windowChars) + 1);
    pango_get_log_attrs(window.data(), int(window.size()), -1, pango_language_get_default(),
                        attrs.data(), int(attrs.size()));
    std::size_t end = at;
    std::size_t byte = from;
    std::size_t lastStart = std::string::npos;
    for (long i = 0; i < windowChars && byte <= at; ++i) {
        if (i > 0 && attrs[std::size_t(i)].is_cursor_position) lastStart = byte;
        byte = std::size_t(g_utf8_next_char(text.data() + byte) - text.data());
    }
    if (lastStart != std::string::npos) end = lastStart;
    AttributedString kept;
    std::size_t next = 0;
    for (const auto& run : spec.text.runs()) {
        if (run.start >= end) break;
        if (run.start > next) kept.append(std::string_view(text).substr(next, run.start - next));
        const std::size_t stop = std::min(end, run.start + run.length);
        kept.append(std::string_view(text).substr(run.start, stop - run.start), run.attributes);
        next = stop;
    }
    if (next < end) kept.append(std::string_view(text).substr(next, end - next));
    kept.append(kEllipsis, spec.text.attributesAt(end > 0 ? end - 1 : 0));
    cut = spec;
    cut->text = std::move(kept);
    return *cut;
}

guint16 drawnAlpha(double a) { return a < 1 ? channel(a) : guint16(65535); }

void drawTextLocked(void* cairo, const TextLayoutSpec& spec, const Rect& rect,
                    bool centreVertically) {
    if (spec.text.empty()) return;
    auto* cr = static_cast<cairo_t*>(cairo);
    // The base colour is cairo's source, as Pango would set it from an attribute; an alpha
    // of zero is no alpha to Pango, so that colour keeps its attribute.
    const bool sourceColour = gKeeps && drawnAlpha(spec.color.a) != 0;
    LayoutRef layout = sourceColour ? layoutFor(spec, spec.numberOfLines)
                                    : uncachedLayout(spec, spec.numberOfLines, true);
    // A layout is drawn at the width it was shaped at; a kept one is not changed.
    const int drawWidth = int(rect.size.width * PANGO_SCALE);
    const int shapedWidth = pango_layout_get_width(layout.get());
    if (layout.kept && shapedWidth >= 0 && shapedWidth != drawWidth)
        layout = uncachedLayout(spec, spec.numberOfLines, !sourceColour);
    int lines = pango_layout_get_line_count(layout.get());
    int shown = spec.numberOfLines > 0 ? std::min(lines, spec.numberOfLines) : lines;
    double height = double(heightOfLines(layout.get(), shown)) / PANGO_SCALE;
    double y = rect.origin.y;
    if (centreVertically) y += std::max(0.0, (rect.size.height - height) / 2);
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // A layout without a width aligns within itself: place it by hand.
    double x = rect.origin.x;
    if (pango_layout_get_width(layout.get()) < 0) {
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        double w = double(logical.width) / PANGO_SCALE;
        if (spec.alignment == TextAlignment::Center) x += (rect.size.width - w) / 2;
        if (spec.alignment == TextAlignment::Right) x += rect.size.width - w;
    } else {
        pango_layout_set_width(layout.get(), drawWidth);
    }
    if (sourceColour)
        cairo_set_source_rgba(cr, channel(spec.color.r) / 65535., channel(spec.color.g) / 65535.,
                              channel(spec.color.b) / 65535., drawnAlpha(spec.color.a) / 65535.);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

void fontMetricsLocked(const Font& font, double& ascent, double& descent, double& lineHeight) {
    // Never destroyed, like the lock: the warm-up may still fill it while the process ends.
    static auto& cache =
        *new std::map<std::tuple<std::string, int, bool, bool, double>, std::array<double, 3>>;
    auto key = std::make_tuple(font.familyName(), font.weight(), font.isItalic(),
                               font.isCondensed(), font.pointSize());
    if (auto it = cache.find(key); it != cache.end()) {
        ascent = it->second[0], descent = it->second[1], lineHeight = it->second[2];
        return;
    }
    PangoFontDescription* d = describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(sharedContext(), d, nullptr);
    ascent = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    descent = double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    int h = pango_font_metrics_get_height(m);
    lineHeight = h > 0 ? double(h) / PANGO_SCALE : ascent + descent;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    cache[key] = {ascent, descent, lineHeight};
}

// The system font's regular and bold cuts at the sizes most screens show (rows, details,
// titles): each cut's first use costs about a millisecond (fontconfig's substitution and
// match, the face, its metrics, the glyphs), more than a whole frame of a list when a new
// screen shows several at once. Resolved on a thread of their own after the first window is
// made, so neither the start nor a later screen's first frame pays for them.
void warmFonts(double scale) {
    static const double kSizes[] = {13, 15, 17};
    static const double kWeights[] = {FontWeight::Regular, FontWeight::Bold};
    static const char* const kPieces[] = {"abcdefghijklm", "nopqrstuvwxyz", "ABCDEFGHIJKLM",
                                          "NOPQRSTUVWXYZ", "0123456789",    " .,:;-+/()'\"&%"};
    // Short steps under the lock, each at most a fraction of a millisecond, and none while a
    // caller waits: the screen being made never waits long for the warm-up.
    auto step = [](auto&& work) {
        while (gWaiting.load() > 0 && !gStopWarming.load()) std::this_thread::yield();
        if (gStopWarming.load()) return false;
        std::lock_guard lock(textLock());
        gUncached = true;
        work();
        gUncached = false;
        return true;
    };
    // Wide enough for a piece: only glyphs inside the surface are drawn (and kept).
    const double width = 240, height = 24;
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, int(std::ceil(width * scale)), int(std::ceil(height * scale)));
    auto warmCut = [&](double weight, double size) {
        TextLayoutSpec spec;
        spec.font = Font::systemFontOfSize(size, weight);
        spec.text = AttributedString("Warm");
        if (!step([&] {
                (void)measureTextLocked(spec);
                double ascent, descent, lineHeight;
                fontMetricsLocked(spec.font, ascent, descent, lineHeight);
            }))
            return false;
        // A truncated text shapes its ellipsis with a font set of its own.
        if (!step([&] {
                TextLayoutSpec cut = spec;
                cut.text = AttributedString(std::string(kPieces[0]) + kPieces[1]);
                cut.width = 20;
                (void)measureTextLocked(cut);
            }))
            return false;
        for (const char* piece : kPieces)
            if (!step([&] {
                    spec.text = AttributedString(piece);
                    cairo_t* cr = cairo_create(surface);
                    cairo_scale(cr, scale, scale);
                    drawTextLocked(cr, spec, Rect(0, 0, width, height), false);
                    cairo_destroy(cr);
                }))
                return false;
        return true;
    };
    [&] {
        for (double weight : kWeights)
            for (double size : kSizes)
                if (!warmCut(weight, size)) return;
    }();
    cairo_surface_destroy(surface);
}

// What the libraries read from the environment on their first use of a font (fontconfig's
// default language and debug flags, HarfBuzz's shaper list, FreeType's properties when cairo
// starts its library) is read here, on the thread that makes the first window: a test or the
// program may write the environment later, and glibc's setenv can move it under a reader.
// Cheap (no font is matched); cairo only checks the file of a face it is not asked to open.
void readTheEnvironmentFontsUse() {
    FcPattern* pattern = FcPatternCreate();
    FcDefaultSubstitute(pattern);
    FcPatternDestroy(pattern);
    (void)hb_shape_list_shapers();
    FcPattern* file = FcPatternCreate();
    FcPatternAddString(file, FC_FILE, reinterpret_cast<const FcChar8*>("/dev/null"));
    FcPatternAddInteger(file, FC_INDEX, 0);
    cairo_font_face_destroy(cairo_ft_font_face_create_for_pattern(file));
    FcPatternDestroy(file);
    (void)pango_language_get_default();
}

// HarfBuzz frees its language list and its shared function tables with atexit handlers it
// registers on first use. Made here, before the warm-up's join is registered, they run after
// it at exit: made by the warm-up's first shaping, they ran first and freed what it was using.
// A shaping of one letter with an empty face; no font is opened.
void startTheShapersStatics() {
    (void)hb_language_get_default();
    (void)hb_unicode_funcs_get_default();
    hb_font_t* font = hb_font_create(hb_face_get_empty());
    hb_ot_font_set_funcs(font);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, "a", -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
}

std::thread* gWarmUp = nullptr;

void stopWarmingFonts() {
    gStopWarming = true;
    if (gWarmUp && gWarmUp->joinable()) gWarmUp->join();
}

}  // namespace

void prepareFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        {
            TextLock lock;
            (void)sharedContext();
            readTheEnvironmentFontsUse();
            startTheShapersStatics();
        }
        foundation::DateFormatter::readTheEnvironmentDatesUse();
        // Never destroyed; joined at exit, before the libraries' teardown and the
        // destructors of whatever was made before it.
        const foundation::Bundle& bundle = foundation::Bundle::mainBundle();
        gWarmUp = new std::thread([scale = Screen::mainScreen().scale(),
                                   locale = foundation::Locale::current(),
                                   zone = foundation::TimeZone::current(), &bundle,
                                   localizations = bundle.preferredLocalizations()] {
            warmFonts(scale);
            // ICU's data for the user's locale and zone, about five milliseconds on first
            // use that a screen of dated rows would otherwise pay in its first frame. Not
            // under the text lock: no text waits for it.
            if (!gStopWarming.load()) foundation::DateFormatter::loadSharedData(locale, zone);
            // The strings tables, read and parsed on a screen's first localized text.
            if (!gStopWarming.load()) bundle.loadStringsTables(localizations);
        });
        std::atexit(stopWarmingFonts);
    });
}

long textShapingsOnThisThread() { return tShapings; }

void setKeepsTextLayoutsForTesting(bool keeps) {
    TextLock lock;
    gKeeps = keeps;
    layoutCache().clear();
}

void setBreaksLongWordsForTesting(bool breaks) {
    TextLock lock;
    gBreaksLongWords = breaks;
    layoutCache().clear();
}

TextMeasure measureText(const TextLayoutSpec& spec) {
    std::optional<TextLayoutSpec> cut;
    const TextLayoutSpec& bounded = withinBound(spec, cut);
    TextLock lock;
    return measureTextLocked(bounded);
}

void drawText(void* cairo, const TextLayoutSpec& spec, const Rect& rect, bool centreVertically) {
    std::optional<TextLayoutSpec> cut;
    const TextLayoutSpec& bounded = withinBound(spec, cut);
    TextLock lock;
    drawTextLocked(cairo, bounded, rect, centreVertically);
}

TextLines layOutLinesForTesting(const TextLayoutSpec& spec) {
    std::optional<TextLayoutSpec> cut;
    const TextLayoutSpec& bounded = withinBound(spec, cut);
    TextLock lock;
    TextLines out;
    out.text = bounded.text.string();
    if (bounded.text.empty()) return out;
    LayoutRef layout = layoutFor(bounded, bounded.numberOfLines);
    for (GSList* l = pango_layout_get_lines_readonly(layout.get()); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        const std::size_t start = givenIndex(layout.get(), std::size_t(line->start_index));
        const std::size_t end =
            givenIndex(layout.get(), std::size_t(line->start_index + line->length));
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        out.lines.push_back({start, end - start, double(logical.width) / PANGO_SCALE});
    }
    return out;
}

void fontMetrics(const Font& font, double& ascent, double& descent, double& lineHeight) {
    TextLock lock;
    fontMetricsLocked(font, ascent, descent, lineHeight);
}

}  // namespace ui
