// Attributed text from an RTF document: the character formatting (bold, italic, underline,
// strikethrough, size, colour), paragraph alignment and the text, with its escapes. Fonts,
// style sheets, pictures, headers and other destinations are skipped.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui/AttributedString.h"

namespace ui {

namespace {

// The codes in use here are 1 for a wrong header, 2 for a trailing backslash, 3 for a bad hex
// escape and 4 for an unclosed group.
foundation::Error rtfError(int code, std::string message) {
    return foundation::Error{"ui.RTF", code, std::move(message)};
}

// Encodes one code point in one to four bytes. 0x20AC takes the three-byte branch and gives E2 82
// AC. Surrogates are not checked for here: text() pairs or drops them before calling.
void appendUTF8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A byte of the document's ANSI code page (Windows-1252, the default and what writers use).
std::uint32_t fromCodePage1252(unsigned char b) {
    // Covers only bytes 0x80 to 0x9F, the range where the code page differs from Latin-1; 0xFFFD
    // fills the five undefined ones. Other bytes are their own code point, so 0xE9 gives U+00E9.
    static const std::uint16_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    if (b >= 0x80 && b < 0xA0) return high[b - 0x80];
    return b;
}

enum class Destination { Text, Skip, ColorTable };

// What a group inherits and gives back: read() pushes a copy at an opening brace and restores it
// at the closing one. A field placed here is therefore scoped to its group, the destination
// included.
struct State {
    Destination destination = Destination::Text;
    bool bold = false, italic = false, underline = false, strike = false;
    int halfPoints = 0;  // 0: the base font's size
    int colour = 0;      // 0: the default colour
    TextAlignment alignment = TextAlignment::Natural;
    int unicodeSkip = 1;
};

// A single pass over the document. read() splits it into braces, escapes and plain bytes,
// controlWord() changes the state or emits a character, and text() and rawByte() collect into
// pending, which flush() moves to out. One instance reads one document.
struct Reader {
    // Only a view: the caller's text must stay alive until read() returns.
    std::string_view in;
    std::size_t at = 0;
    Font base;
    std::vector<State> stack;
    State state;
    // Indexed by the number in \cf. An empty entry stands for the default colour.
    std::vector<std::optional<Color>> colours;
    // The table entry being built; stays empty until a red, green or blue word is met.
    std::optional<Color> pendingColour;
    AttributedString out;
    std::string pending;  // text of the current formatting, not yet appended
    int skipFallback = 0;
    std::uint32_t highSurrogate = 0;

    TextAttributes attributes() const {
        TextAttributes a;
        // RTF gives sizes in half points: \fs24 is 12 points, \fs25 is 12.5.
        const double size = state.halfPoints > 0 ? state.halfPoints / 2.0 : base.pointSize();
        // Bold and italic are added to the base font: \b0 returns to the base weight, and an
        // italic base font stays italic even after \i0.
        a.font = Font(base.fontName(), base.familyName(), size, state.bold ? 700 : base.weight(),
                      state.italic || base.isItalic(), base.isCondensed());
        a.foregroundColor = Color::black();
        // The index comes from the document, so it is checked against the table; one past its end,
        // or an empty entry, leaves black.
        if (state.colour > 0 && std::size_t(state.colour) < colours.size() &&
            colours[std::size_t(state.colour)])
            a.foregroundColor = *colours[std::size_t(state.colour)];
        if (state.underline) a.underline = true;
        if (state.strike) a.strikethrough = true;
        if (state.alignment != TextAlignment::Natural) {
            ParagraphStyle p;
            p.alignment = state.alignment;
            a.paragraphStyle = p;
        }
        return a;
    }
    // Text so far goes out with the formatting it was written in.
    void flush() {
        // Makes repeated calls cheap: a run of formatting words with no text between them adds no
        // empty runs.
        if (pending.empty()) return;
        out.append(pending, attributes());
        pending.clear();
    }
    // Flushing has to come first. In "a\b c" the "a" is still pending when \b arrives and would
    // turn bold if the state changed before it went out.
    void formatting(const std::function<void(State&)>& change) {
        flush();
        change(state);
    }
    // Takes UTF-16 units as well as whole code points. A high surrogate is held until the next
    // call: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    void text(std::uint32_t c) {
        if (state.destination != Destination::Text) return;
        if (c >= 0xD800 && c < 0xDC00) {
            highSurrogate = c;
            return;
        }
        if (c >= 0xDC00 && c < 0xE000) {
            // A low surrogate without its high half has no code point and is dropped.
            if (!highSurrogate) return;
            c = 0x10000 + ((highSurrogate - 0xD800) << 10) + (c - 0xDC00);
        }
        // Also discards a high surrogate that was followed by an ordinary character.
        highSurrogate = 0;
        appendUTF8(pending, c);
    }
    void rawByte(char c) {
        if (state.destination != Destination::Text) return;
        pending += c;  // the document is UTF-8 text: bytes above ASCII pass as they are
    }

    void controlWord(const std::string& word, std::optional<long> param) {
        // In a skipped group no word has any effect. Nested groups copy the Skip state, so the
        // whole subtree is passed over until the group's own closing brace restores the outer
        // state.
        if (state.destination == Destination::Skip) return;
        // A toggle without a number means on: \b gives 1 and \b0 gives 0.
        const long p = param.value_or(1);
        if (state.destination == Destination::ColorTable) {
            if (word == "red" || word == "green" || word == "blue") {
                // The three components arrive as separate words, so each one updates the entry
                // begun by the others; one that is not given stays as in black.
                Color c = pendingColour.value_or(Color::black());
                const double v = double(std::clamp(p, 0L, 255L)) / 255.0;
                if (word == "red") c.r = v;
                if (word == "green") c.g = v;
                if (word == "blue") c.b = v;
                pendingColour = c;
            }
            return;
        }
        // Destinations whose content must not show up as text. A group that opens with a word
        // neither listed here nor preceded by \* has its text read as document text.
        static const char* const skipped[] = {"fonttbl",
                                              "stylesheet",
                                              "info",
                                              "pict",
                                              "header",
                                              "headerl",
                                              "headerr",
                                              "headerf",
                                              "footer",
                                              "footerl",
                                              "footerr",
                                              "footerf",
                                              "footnote",
                                              "object",
                                              "listtable",
                                              "listoverridetable",
                                              "rsidtbl",
                                              "themedata",
                                              "colorschememapping",
                                              "latentstyles",
                                              "datastore",
                                              "filetbl",
                                              "revtbl",
                                              "xmlnstbl",
                                              "fldinst",
                                              "bkmkstart",
                                              "bkmkend"};
        for (const char* s : skipped)
            if (word == s) {
                state.destination = Destination::Skip;
                return;
            }
        if (word == "colortbl") {
            state.destination = Destination::ColorTable;
            // A later table replaces the earlier one instead of adding to it, so \cf numbers count
            // from the newest table.
            colours.clear();
            pendingColour.reset();
            return;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page")
            text('\n');
        else if (word == "tab")
            text('\t');
        else if (word == "emdash")
            text(0x2014);
        else if (word == "endash")
            text(0x2013);
        else if (word == "bullet")
            text(0x2022);
        else if (word == "lquote")
            text(0x2018);
        else if (word == "rquote")
            text(0x2019);
        else if (word == "ldblquote")
            text(0x201C);
        else if (word == "rdblquote")
            text(0x201D);
        else if (word == "emspace" || word == "enspace" || word == "qmspace")
            text(' ');
        else if (word == "u" && param) {
            text(std::uint32_t(*param < 0 ? *param + 65536 : *param) & 0xFFFF);
            skipFallback = state.unicodeSkip;
        } else if (word == "uc")
            state.unicodeSkip = int(std::max(0L, p));
        else if (word == "b")
            formatting([&](State& s) { s.bold = p != 0; });
        else if (word == "i")
            formatting([&](State& s) { s.italic = p != 0; });
        else if (word == "ul")
            formatting([&](State& s) { s.underline = p != 0; });
        else if (word == "ulnone")
            formatting([](State& s) { s.underline = false; });
        else if (word == "strike")
            formatting([&](State& s) { s.strike = p != 0; });
        else if (word == "fs")
            formatting([&](State& s) { s.halfPoints = int(std::clamp(p, 0L, 3000L)); });
        else if (word == "cf")
            formatting([&](State& s) { s.colour = int(std::max(0L, p)); });
        else if (word == "plain")
            formatting([](State& s) {
                // Character formatting only: alignment belongs to the paragraph and is reset by
                // \pard, which in turn leaves these fields alone.
                s.bold = s.italic = s.underline = s.strike = false;
                s.halfPoints = 0;
                s.colour = 0;
            });
        else if (word == "pard")
            formatting([](State& s) { s.alignment = TextAlignment::Natural; });
        else if (word == "ql")
            formatting([](State& s) { s.alignment = TextAlignment::Left; });
        else if (word == "qc")
            formatting([](State& s) { s.alignment = TextAlignment::Center; });
        else if (word == "qr")
            formatting([](State& s) { s.alignment = TextAlignment::Right; });
        else if (word == "qj")
            formatting([](State& s) { s.alignment = TextAlignment::Justified; });
        // Every other word (fonts, code pages, margins, ...) leaves the text as it is.
    }

    // The fallback characters after \u are dropped.
    bool fallbackSkipped() {
        // Asked once per unit, and each call that returns true uses one up. A control word with
        // its number, a hex escape, a symbol escape and a plain byte each count as one.
        if (skipFallback <= 0) return false;
        --skipFallback;
        return true;
    }

    foundation::Result<AttributedString> read() {
        std::size_t start = 0;
        while (start < in.size() && std::isspace(static_cast<unsigned char>(in[start]))) ++start;
        // The brace is checked here but not consumed. The loop starts on it and pushes the first
        // state, so the stack is never empty when a closing brace is handled.
        if (in.substr(start, 5) != "{\\rtf") return rtfError(1, "not an RTF document");
        at = start;
        bool ended = false;
        while (at < in.size() && !ended) {
            const char c = in[at++];
            if (c == '{') {
                skipFallback = 0;
                flush();
                stack.push_back(state);
            } else if (c == '}') {
                skipFallback = 0;
                // Keeps a last colour that has no closing semicolon.
                if (state.destination == Destination::ColorTable && pendingColour) {
                    colours.push_back(pendingColour);
                    pendingColour.reset();
                }
                // Must run before the state is restored, or the group's last text would get the
                // formatting of the outer group.
                flush();
                state = stack.back();
                stack.pop_back();
                // Closing the outermost group ends the document; whatever follows it is not read.
                ended = stack.empty();
            } else if (c == '\\') {
                if (at >= in.size()) return rtfError(2, "the document ends in an escape");
                const char n = in[at];
                if (std::isalpha(static_cast<unsigned char>(n))) {
                    std::string word;
                    while (at < in.size() && std::isalpha(static_cast<unsigned char>(in[at])))
                        word += in[at++];
                    std::optional<long> param;
                    // Remembered so that a minus sign with no digits after it can be given back as
                    // text: in "\tab-x" the "-x" is kept.
                    const std::size_t digits = at;
                    if (at < in.size() && in[at] == '-') ++at;
                    while (at < in.size() && std::isdigit(static_cast<unsigned char>(in[at]))) ++at;
                    if (at > digits && std::isdigit(static_cast<unsigned char>(in[at - 1])))
                        param = std::strtol(std::string(in.substr(digits, at - digits)).c_str(),
                                            nullptr, 10);
                    else
                        at = digits;
                    // One space after a control word only delimits it and is not text; a second
                    // space is.
                    if (at < in.size() && in[at] == ' ') ++at;
                    // The word is parsed in full before it is dropped, so its number and delimiter
                    // go with it.
                    if (fallbackSkipped()) continue;
                    controlWord(word, param);
                } else if (n == '\'') {
                    if (at + 2 >= in.size() ||
                        !std::isxdigit(static_cast<unsigned char>(in[at + 1])) ||
                        !std::isxdigit(static_cast<unsigned char>(in[at + 2])))
                        return rtfError(3, "a broken hexadecimal escape");
                    const auto byte = static_cast<unsigned char>(
                        std::strtoul(std::string(in.substr(at + 1, 2)).c_str(), nullptr, 16));
                    // Steps over the quote and both digits.
                    at += 3;
                    if (fallbackSkipped()) continue;
                    text(fromCodePage1252(byte));
                } else {
                    ++at;
                    if (fallbackSkipped()) continue;
                    // Marks a destination that readers may ignore. The rest of the group is
                    // skipped, even if its word would be known here.
                    if (n == '*')
                        state.destination = Destination::Skip;
                    else if (n == '\\' || n == '{' || n == '}')
                        text(std::uint32_t(n));
                    else if (n == '~')
                        text(0x00A0);
                    else if (n == '_')
                        text(0x2011);
                    else if (n == '\n' || n == '\r')
                        text('\n');
                    // "\-" (an optional hyphen) and unknown symbols show nothing.
                }
            } else if (c == '\n' || c == '\r') {
                // Bare line breaks only wrap the source. They are not text and do not count as
                // fallback; \par or an escaped line break starts a new line.
                continue;
            } else if (state.destination == Destination::ColorTable) {
                if (c == ';') {
                    // A semicolon closes an entry even when it is empty. In
                    // "{\colortbl;\red255\green0\blue0;}" entry 0 is empty and entry 1 is red, so
                    // \cf1 selects red.
                    colours.push_back(pendingColour);
                    pendingColour.reset();
                }
            } else if (!fallbackSkipped()) {
                rawByte(c);
            }
        }
        // A truncated document is an error; the text read so far is not returned.
        if (!ended) return rtfError(4, "a group is not closed");
        return std::move(out);
    }
};

}  // namespace

foundation::Result<AttributedString> AttributedString::fromRTF(std::string_view rtf,
                                                               std::optional<Font> baseFont) {
    Reader reader;
    reader.in = rtf;
    // Supplies the family, and the size and weight wherever the document sets none.
    reader.base = baseFont ? *baseFont : Font::systemFontOfSize(12);
    return reader.read();
}

}  // namespace ui
