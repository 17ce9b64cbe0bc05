// Attributed text from the small HTML subset, parsed with libxml2's HTML parser.
#include <libxml/HTMLparser.h>

#include <cctype>
#include <cstring>
#include <string>

#include "ui/AttributedString.h"

namespace ui {

namespace {

// Returns nullopt for anything it does not recognize, including an empty value, which lets the
// caller keep the inherited color. Names are compared exactly and in lower case.
std::optional<Color> parseColor(std::string v) {
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.erase(0, 1);
    if (v.empty()) return std::nullopt;
    if (v[0] == '#') {
        std::string hex = v.substr(1);
        // The short form doubles each digit: "f80" becomes "ff8800", which the shifts below split
        // into 255, 136 and 0. Digits after the sixth are ignored.
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if (hex.size() < 6) return std::nullopt;
        unsigned long n = std::strtoul(hex.substr(0, 6).c_str(), nullptr, 16);
        return Color::rgb255(int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255));
    }
    static const std::pair<const char*, Color> named[] = {{"black", Color::black()},
                                                          {"white", Color::white()},
                                                          {"red", Color(1, 0, 0)},
                                                          {"green", Color(0, 128 / 255.0, 0)},
                                                          {"blue", Color(0, 0, 1)},
                                                          {"gray", Color::white(128 / 255.0)},
                                                          {"grey", Color::white(128 / 255.0)}};
    for (auto& [name, c] : named)
        if (v == name) return c;
    return std::nullopt;
}

// libxml2 returns an allocated copy that the caller must free, so it is moved into a string here.
// A missing attribute and an empty one both come back as an empty string.
std::string attr(xmlNode* node, const char* name) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

// Collects the output and collapses whitespace as it goes. The two flags live across calls because
// a run of spaces, or a line, can span several text nodes with different attributes.
struct Builder {
    AttributedString out;
    bool atLineStart = true;
    bool pendingSpace = false;

    void text(std::string_view s, const TextAttributes& a) {
        std::string t;
        for (char c : s) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                // A space is only noted here and written once a visible character follows. "a",
                // two spaces and "b" give "a b", while spaces at the start or end of a line
                // vanish. A space between two elements takes the attributes of the text after it.
                pendingSpace = true;
                continue;
            }
            if (pendingSpace && !atLineStart) t += ' ';
            pendingSpace = false;
            atLineStart = false;
            t += c;
        }
        out.append(t, a);
    }
    void newline(const TextAttributes& a) {
        out.append("\n", a);
        atLineStart = true;
        pendingSpace = false;
    }
    // A block boundary: at most one line break between blocks.
    void block(const TextAttributes& a) {
        if (!atLineStart) newline(a);
    }
};

// Visits siblings in a loop and children by recursion. Attributes are passed by value, so a style
// set on an element reaches its descendants but not the siblings after it.
void walk(xmlNode* node, Builder& b, TextAttributes a, int listDepth) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content) b.text(reinterpret_cast<const char*>(n->content), a);
            continue;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        std::string tag = reinterpret_cast<const char*>(n->name);
        for (auto& c : tag) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (tag == "script" || tag == "style" || tag == "head" || tag == "title" || tag == "img")
            continue;
        TextAttributes child = a;
        // Starts from the inherited font, so nested tags add up: italic inside bold keeps weight
        // 700.
        Font base = a.font ? *a.font : Font::systemFontOfSize(12);
        bool isBlock = false;
        if (tag == "b" || tag == "strong") {
            child.font = Font(base.fontName(), base.familyName(), base.pointSize(), 700,
                              base.isItalic(), base.isCondensed());
        } else if (tag == "i" || tag == "em") {
            child.font = Font(base.fontName(), base.familyName(), base.pointSize(), base.weight(),
                              true, base.isCondensed());
        } else if (tag == "u") {
            child.underline = true;
        } else if (tag == "s" || tag == "strike" || tag == "del") {
            child.strikethrough = true;
        } else if (tag == "a") {
            std::string href = attr(n, "href");
            // An anchor without a target gets no link, yet it is still underlined and colored like
            // one.
            if (!href.empty()) child.link = href;
            child.underline = true;
            child.foregroundColor = Color(0, 0, 238 / 255.0);
        } else if (tag == "br") {
            // Unlike a block boundary this break is unconditional, so two in a row leave an empty
            // line.
            b.newline(a);
            continue;
        } else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
            static const double scale[] = {2.0, 1.5, 1.17, 1.0, 0.83, 0.67};
            // The digit selects the factor, and the tag test above keeps the index within 0 to 5.
            // With a 12-point base, h1 gives 24 points and h3 gives 14.04. Nested headings
            // multiply, since the base is the inherited size.
            child.font = Font(base.fontName(), base.familyName(),
                              base.pointSize() * scale[tag[1] - '1'], 700, base.isItalic());
            isBlock = true;
        } else if (tag == "p" || tag == "div" || tag == "ul" || tag == "ol" ||
                   tag == "blockquote") {
            isBlock = true;
        } else if (tag == "li") {
            b.block(a);
            b.text(std::string(std::size_t(std::max(0, listDepth - 1)) * 2, ' '), a);
            // Appended directly because text() would treat the tab as collapsible whitespace and
            // lose it.
            b.out.append("\u2022\t", a);
            // The direct append bypassed the flags, so they are set by hand. The line now counts
            // as started, which makes the closing block() break it even for an empty item.
            b.atLineStart = false;
            b.pendingSpace = false;
            walk(n->children, b, child, listDepth);
            b.block(a);
            continue;
        }
        if (tag == "font" || tag == "span" || tag == "p" || tag == "div") {
            std::string color = attr(n, "color");
            std::string style = attr(n, "style");
            auto pos = style.find("color:");
            // The color attribute wins; the style is consulted only when that is empty.
            if (color.empty() && pos != std::string::npos) {
                color = style.substr(pos + 6);
                // Without a semicolon find returns npos and the rest of the style is kept. A space
                // after the colon is removed by parseColor.
                color = color.substr(0, color.find(';'));
            }
            if (auto c = parseColor(color)) child.foregroundColor = c;
        }
        // Breaking on both sides separates a block from loose text before and after it, and
        // adjacent blocks still share one break: two paragraphs "a" and "b" give "a", a break, "b"
        // and a final break.
        if (isBlock) b.block(a);
        walk(n->children, b, child, listDepth + (tag == "ul" || tag == "ol" ? 1 : 0));
        if (isBlock) b.block(a);
    }
}

}  // namespace

// Returns error 1 when the parser yields no document and error 2 when the document has no root
// element. The document is owned here and has to be freed on each path after parsing.
foundation::Result<AttributedString> AttributedString::fromHTML(std::string_view html,
                                                                std::optional<Font> baseFont) {
    // NONET forbids network access while parsing; the other two flags keep libxml2 from reporting
    // malformed markup, which its HTML parser tolerates.
    int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8", options);
    if (!doc) return foundation::Error{"ui.HTML", 1, "cannot parse HTML"};
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) {
        xmlFreeDoc(doc);
        return foundation::Error{"ui.HTML", 2, "empty HTML document"};
    }
    Builder b;
    TextAttributes base;
    base.font = baseFont ? *baseFont : Font::systemFontOfSize(12);
    base.foregroundColor = Color::black();
    walk(root, b, base, 0);
    // Comes after the walk, which reads names and text straight from the tree's memory.
    xmlFreeDoc(doc);
    // No trailing line break from a closing block.
    AttributedString out = std::move(b.out);
    // Drops one break per pass by rebuilding the string from its runs, so the remaining text keeps
    // its attributes. With n = 3, a run starting at 2 with length 2 is cut to min(2, 1) = 1, and a
    // run starting at 3 is left out. Breaks written by trailing br tags go as well.
    while (!out.string().empty() && out.string().back() == '\n') {
        AttributedString trimmed;
        std::size_t n = out.length() - 1;
        for (const auto& r : out.runs()) {
            if (r.start >= n) break;
            trimmed.append(
                std::string_view(out.string()).substr(r.start, std::min(r.length, n - r.start)),
                r.attributes);
        }
        out = std::move(trimmed);
    }
    return out;
}

}  // namespace ui
