/*
 * Checks how a playlist's kind is told from its URL and which stream address its body yields. The
 * second test runs a table of bodies through firstEntry, with one base URL for relative entries,
 * and a null expectation means that no entry may be found.
 */
#include "av/PlaylistResolver.h"

#include <gtest/gtest.h>

using av::PlaylistResolver;

TEST(PlaylistResolver, KindFollowsThePathExtensionNotTheQuery) {
    auto kind = [](const char* s) {
        return PlaylistResolver::kindOf(*foundation::URL::fromString(s));
    };
    EXPECT_EQ(kind("http://h/a/list.m3u"), PlaylistResolver::Kind::M3U);
    EXPECT_EQ(kind("http://h/a/LIST.PLS?x=1"), PlaylistResolver::Kind::PLS);
    // The extension has to match whole: m3u8, the usual suffix of HLS playlists, is not taken for
    // M3U.
    EXPECT_EQ(kind("http://h/a/live.m3u8"), PlaylistResolver::Kind::None);
    EXPECT_EQ(kind("http://h/a/stream.mp3?f=.m3u"), PlaylistResolver::Kind::None);
}

TEST(PlaylistResolver, FirstEntryOfPlaylistBodies) {
    const auto base = *foundation::URL::fromString("http://radio.test/lists/station.pls");
    struct Case {
        const char* body;
        PlaylistResolver::Kind kind;
        const char* expected;  // nullptr: no entry
    };
    // A byte order mark, blank lines and padding are skipped, and relative entries resolve against
    // the base. In PLS the lowest filled number wins, not the first line: File2 precedes file1,
    // yet 1.mp3 is expected.
    const Case cases[] = {
        {"#EXTM3U\r\n#EXTINF:-1,Radio\r\nhttp://s.test/a.mp3\r\nhttp://s.test/b.mp3\r\n",
         PlaylistResolver::Kind::M3U, "http://s.test/a.mp3"},
        {"\xEF\xBB\xBF  \n\n  stream/live.aac  \n", PlaylistResolver::Kind::M3U,
         "http://radio.test/lists/stream/live.aac"},
        {"#EXTM3U\n# only comments\n", PlaylistResolver::Kind::M3U, nullptr},
        {"file:///etc/passwd\n", PlaylistResolver::Kind::M3U, nullptr},
        {"[playlist]\nFile2=http://s.test/2.mp3\nfile1 = http://s.test/1.mp3\nNumberOfEntries=2\n",
         PlaylistResolver::Kind::PLS, "http://s.test/1.mp3"},
        {"[playlist]\nFile1=\nFile3=/x.mp3\nFileName=http://s.test/no.mp3\n",
         PlaylistResolver::Kind::PLS, "http://radio.test/x.mp3"},
        {"[playlist]\nTitle1=Nothing\n", PlaylistResolver::Kind::PLS, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto entry = PlaylistResolver::firstEntry(c.body, c.kind, base);
        if (!c.expected) {
            EXPECT_FALSE(entry.has_value());
        } else {
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->absoluteString(), c.expected);
        }
    }
}
