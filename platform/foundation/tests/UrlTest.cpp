#include <gtest/gtest.h>

#include <fstream>

#include "foundation/CharacterSet.h"
#include "foundation/PercentEncoding.h"
#include "foundation/URL.h"
#include "foundation/URLComponents.h"

using namespace foundation;

namespace {

TEST(URL, AcceptsWellFormedStrings) {
    struct Case {
        const char* text;
        const char* scheme;
        std::optional<std::string> host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    const Case cases[] = {
        {"https://api.example.org/stations/now-playing?ids=a,b&x=1#top", "https", "api.example.org",
         std::nullopt, "/stations/now-playing", "ids=a,b&x=1", "top"},
        {"http://127.0.0.1:8080/", "http", "127.0.0.1", 8080, "/", std::nullopt, std::nullopt},
        {"http://[::1]:9000/a%20b", "http", "::1", 9000, "/a b", std::nullopt, std::nullopt},
        {"tunora://station/abc", "tunora", "station", std::nullopt, "/abc", std::nullopt,
         std::nullopt},
        {"http://host", "http", "host", std::nullopt, "", std::nullopt, std::nullopt},
        {"http://host?", "http", "host", std::nullopt, "", "", std::nullopt},
        {"user/account", "", std::nullopt, std::nullopt, "user/account", std::nullopt,
         std::nullopt},
        {"mailto:someone@example.org", "mailto", std::nullopt, std::nullopt, "someone@example.org",
         std::nullopt, std::nullopt},
        {"http://h/dir/", "http", "h", std::nullopt, "/dir", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::fromString(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, RejectsMalformedStrings) {
    const char* bad[] = {
        "",
        "http://host/a b",           // blank
        "http://host/a%2",           // cut escape
        "http://host/a%zz",          // not hex
        "http://host:80a/",          // port with letters
        "http://host:99999/",        // port out of range
        "http://ho st/",             // blank in host
        "http://host/ä",             // non-ASCII
        "http://host/#a#b",          // second "#"
        "http://host/path?q=\"x\"",  // quote
        "http://[::1/",              // unterminated IPv6 literal
        "https://host/{id}",         // braces
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::fromString(text).has_value());
    }
}

TEST(URL, UserPasswordAndPercentDecodedHost) {
    auto url = URL::fromString("ftp://me:se%40cret@files.example.org:21/pub");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user(), "me");
    EXPECT_EQ(url->password(), "se@cret");
    EXPECT_EQ(url->port(), 21);
}

TEST(URL, PathComponentsAndExtension) {
    struct Case {
        const char* text;
        std::vector<std::string> components;
        const char* last;
        const char* extension;
    };
    const Case cases[] = {
        {"http://h/a/b.mp3", {"/", "a", "b.mp3"}, "b.mp3", "mp3"},
        {"http://h/a/b/", {"/", "a", "b"}, "b", ""},
        {"http://h/archive.tar.gz?x=1", {"/", "archive.tar.gz"}, "archive.tar.gz", "gz"},
        {"http://h/.hidden", {"/", ".hidden"}, ".hidden", ""},
        {"http://h/Gr%C3%BC%C3%9Fe%20Welt.m4a", {"/", "Grüße Welt.m4a"}, "Grüße Welt.m4a", "m4a"},
        {"http://h", {}, "", ""},
        {"http://h/", {"/"}, "/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::fromString(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->pathComponents(), c.components);
        EXPECT_EQ(url->lastPathComponent(), c.last);
        EXPECT_EQ(url->pathExtension(), c.extension);
    }
}

TEST(URL, ResolvesReferencesAgainstBase) {
    auto base = URL::fromString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    // The normal examples of RFC 3986 section 5.4.1.
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"},
    };
    for (const auto& [ref, expected] : cases) {
        SCOPED_TRACE(ref);
        auto url = URL::fromString(ref, *base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), expected);
    }
    EXPECT_FALSE(URL::fromString("a b", *base));
}

// References whose dot segments leave a path starting "//" without an authority: the
// resolved text must read back with the same (empty) host, never as a URL to "evil".
TEST(URL, ResolvedTextAndPartsAgree) {
    std::ifstream in(std::string(TEST_FIXTURES_DIR) + "/url/empty-host-references.txt");
    ASSERT_TRUE(in);
    auto base = URL::fromString("http:/b/c");
    ASSERT_TRUE(base);
    int count = 0;
    for (std::string ref; std::getline(in, ref);) {
        SCOPED_TRACE(ref);
        ++count;
        auto url = URL::fromString(ref, *base);
        ASSERT_TRUE(url);
        EXPECT_FALSE(url->host());
        auto again = URL::fromString(url->absoluteString());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->host(), url->host()) << url->absoluteString();
        EXPECT_EQ(url->absoluteString().find("://evil"), std::string::npos)
            << url->absoluteString();
    }
    EXPECT_EQ(count, 5);
    auto url = URL::fromString("http:/.//evil/x", *base);
    EXPECT_EQ(url->absoluteString(), "http:/.//evil/x");
    EXPECT_EQ(url->path(), "//evil/x");
}

TEST(URL, LongDotSegmentReferencesResolve) {
    auto base = URL::fromString("http://a/b/c");
    std::string ref;
    for (int i = 0; i < 100000; ++i) ref += "x/./../";
    ref += "g";
    auto url = URL::fromString(ref, *base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "http://a/b/g");
}

TEST(URL, ApiBaseWithTrailingSlashKeepsItsPath) {
    auto base = URL::fromString("http://127.0.0.1:8080/api/v2/");
    auto url = URL::fromString("user/account", *base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "http://127.0.0.1:8080/api/v2/user/account");
    EXPECT_EQ(url->host(), "127.0.0.1");
}

TEST(URL, AppendingPathComponentEncodesAndKeepsQuery) {
    auto url = URL::fromString("http://h/files?x=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->URLByAppendingPathComponent("a b?.mp3").absoluteString(),
              "http://h/files/a%20b%3F.mp3?x=1");
    EXPECT_EQ(URL::fromString("http://h/dir/")->URLByAppendingPathComponent("x").absoluteString(),
              "http://h/dir/x");
    EXPECT_EQ(URL::fromString("http://h")->URLByAppendingPathComponent("x").absoluteString(),
              "http://h/x");
}

TEST(URL, FileURLs) {
    URL url = URL::fileURL("/tmp/Dokumente/Folge 1.mp3");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.absoluteString(), "file:///tmp/Dokumente/Folge%201.mp3");
    EXPECT_EQ(url.path(), "/tmp/Dokumente/Folge 1.mp3");
    EXPECT_EQ(url.lastPathComponent(), "Folge 1.mp3");
    auto reparsed = URL::fromString(url.absoluteString());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(*reparsed, url);
    EXPECT_FALSE(URL::fromString("http://h/x")->isFileURL());
    EXPECT_EQ(URL::fileURL("rel/x").path().front(), '/');
}

TEST(URL, EqualityIsByString) {
    EXPECT_EQ(*URL::fromString("http://h/a"), *URL::fromString("http://h/a"));
    EXPECT_NE(*URL::fromString("http://h/a"), *URL::fromString("http://h/a/"));
}

TEST(PercentEncoding, EncodesWhatEachSetDoesNotAllow) {
    struct Case {
        const CharacterSet& set;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {CharacterSet::URLQueryAllowed(), "a b&c=d/e?f#g", "a%20b&c=d/e?f%23g"},
        {CharacterSet::URLQueryAllowed(), "Grüße", "Gr%C3%BC%C3%9Fe"},
        {CharacterSet::URLQueryAllowed(), "100%", "100%25"},
        {CharacterSet::URLPathAllowed(), "a b/c?d;e", "a%20b/c%3Fd%3Be"},
        {CharacterSet::URLHostAllowed(), "ex ample/[::1]", "ex%20ample%2F[::1]"},
        {CharacterSet::URLFragmentAllowed(), "a#b c", "a%23b%20c"},
        {CharacterSet::alphanumerics(), "äb-c 1", "äb%2Dc%201"},
        {CharacterSet::URLQueryAllowed(), "😀", "%F0%9F%98%80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(addingPercentEncoding(c.in, c.set), c.out);
    }
}

TEST(PercentEncoding, SetMinusCharactersEncodesThemToo) {
    // The ad parameters and search texts leave out characters that would break the query.
    CharacterSet adParams = CharacterSet::URLQueryAllowed().removing("=&,");
    EXPECT_EQ(addingPercentEncoding("k=v&x=1,2", adParams), "k%3Dv%26x%3D1%2C2");
    CharacterSet search = CharacterSet::URLQueryAllowed().removing("#?&=@+/'");
    EXPECT_EQ(addingPercentEncoding("AC/DC & Co's #1+?=@", search),
              "AC%2FDC%20%26%20Co%27s%20%231%2B%3F%3D%40");
}

TEST(PercentEncoding, RemovingDecodesOrFails) {
    EXPECT_EQ(removingPercentEncoding("a%20b%C3%A4"), "a bä");
    EXPECT_EQ(removingPercentEncoding("plain+text"), "plain+text");
    EXPECT_EQ(removingPercentEncoding(""), "");
    EXPECT_FALSE(removingPercentEncoding("bad%2"));
    EXPECT_FALSE(removingPercentEncoding("bad%G0"));
    EXPECT_FALSE(removingPercentEncoding("%FF%FE"));  // not UTF-8
}

TEST(URLComponents, ReadsQueryItems) {
    auto c = URLComponents::fromString("https://h/p?a=1&b=&c&d=x%20y&e=1=2&a=3");
    ASSERT_TRUE(c);
    auto items = c->queryItems();
    ASSERT_TRUE(items);
    const std::vector<URLQueryItem> expected = {{"a", "1"},   {"b", ""},    {"c", std::nullopt},
                                                {"d", "x y"}, {"e", "1=2"}, {"a", "3"}};
    EXPECT_EQ(*items, expected);

    EXPECT_FALSE(URLComponents::fromString("https://h/p")->queryItems());
    EXPECT_TRUE(URLComponents::fromString("https://h/p?")->queryItems()->empty());
    EXPECT_FALSE(URLComponents::fromString("https://h/p q"));
}

TEST(URLComponents, BuildsEncodedUrl) {
    URLComponents c;
    c.setScheme("https");
    c.setHost("api.example.org");
    c.setPort(8443);
    c.setPath("/search/Grüße Welt");
    c.setQueryItems(std::vector<URLQueryItem>{
        {"q", "Rock & Roll"}, {"tag", "a=b+c"}, {"flag", std::nullopt}, {"frag", "x#y"}});
    EXPECT_EQ(c.string(),
              "https://api.example.org:8443/search/Gr%C3%BC%C3%9Fe%20Welt"
              "?q=Rock%20%26%20Roll&tag=a%3Db%2Bc&flag&frag=x%23y");
    auto url = c.url();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/search/Grüße Welt");

    auto back = URLComponents::fromURL(*url);
    EXPECT_EQ(back.queryItems()->at(0).value, "Rock & Roll");
    EXPECT_EQ(back.queryItems()->at(1).value, "a=b+c");
    EXPECT_EQ(back.host(), "api.example.org");
    EXPECT_EQ(back.path(), "/search/Grüße Welt");
}

TEST(URLComponents, PathWithoutSlashAfterHostGivesNoUrl) {
    URLComponents c;
    c.setScheme("http");
    c.setHost("h");
    c.setPath("relative");
    EXPECT_FALSE(c.string());
    EXPECT_FALSE(c.url());
}

TEST(URLComponents, ReplacingQueryKeepsTheRest) {
    auto c = URLComponents::fromString("http://u:p@h:81/x?old=1#frag");
    ASSERT_TRUE(c);
    c->setQueryItems(std::vector<URLQueryItem>{{"new", "2"}});
    EXPECT_EQ(c->string(), "http://u:p@h:81/x?new=2#frag");
    c->setQueryItems(std::nullopt);
    EXPECT_EQ(c->string(), "http://u:p@h:81/x#frag");
}

}  // namespace
