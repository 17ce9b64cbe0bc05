/*
 * Pins down the texts TNRSongInfo derives from its raw fields: display title, artist, search
 * string and sharing text. A table drives the first test, and the stream title in each failure
 * message tells the rows apart.
 */
#include <gtest/gtest.h>

#include "catalogue/Song.h"
#include "catalogue/TNRSongInfo.h"
#include "store/FetchRequest.h"

namespace tunora {
namespace {

TNRSongInfo make(std::string song, std::string artist, std::string streamTitle) {
    return TNRSongInfo("id", std::move(song), std::move(artist), "Album", "Pop",
                       std::move(streamTitle), "b1", "2020", "u30", "u60", "u100", "buy", "tmpl");
}

// Filled song and artist fields win over the stream title. Otherwise the title is split at its
// first " - ", so "A - B - C" gives artist "A" and song "B - C". Without a separator the whole
// text is the song, the artist stays empty and there is no search string.
TEST(TNRSongInfoTest, DerivedTexts) {
    struct Case {
        const char* song;
        const char* artist;
        const char* streamTitle;
        const char* songOrTitle;
        const char* artistFromRaw;
        std::optional<std::string> search;
    } cases[] = {
        {"", "", "Artist A - Title B", "Title B", "Artist A", "Artist%20A%20Title%20B"},
        {"Song", "Band", "Other - Thing", "Song", "Band", "Band%20Song"},
        {"", "", "Just a title", "Just a title", "", std::nullopt},
        {"", "", "", "", "", std::nullopt},
        {"Rock & Roll/Part 2", "AC", "", "Rock & Roll/Part 2", "AC",
         "AC%20Rock%20%26%20Roll%2FPart%202"},
        {"", "", "A - B - C", "B - C", "A", "A%20B%20-%20C"},
    };
    for (const auto& c : cases) {
        auto info = make(c.song, c.artist, c.streamTitle);
        EXPECT_EQ(info.songNameOrStreamTitle(), c.songOrTitle) << c.streamTitle;
        EXPECT_EQ(info.artistNameFromRawInfoIfNecessary(), c.artistFromRaw) << c.streamTitle;
        EXPECT_EQ(info.iTunesSearchString(), c.search) << c.streamTitle;
    }
}

TEST(TNRSongInfoTest, ReplaceCharactersEncodesQueryDelimiters) {
    EXPECT_EQ(TNRSongInfo::replaceCharacters("a#b?c&d=e@f+g/h'i"),
              "a%23b%3Fc%26d%3De%40f%2Bg%2Fh%27i");
    // Encoding works on UTF-8 bytes, so the one letter é becomes two escapes.
    EXPECT_EQ(TNRSongInfo::replaceCharacters("Beyonc\xC3\xA9"), "Beyonc%C3%A9");
}

TEST(TNRSongInfoTest, SharingDescription) {
    EXPECT_EQ(make("S", "A", "").sharingDescription(), "Song:<S>\nAlbum:<Album>\nArtist:<A>\n");
    EXPECT_EQ(Song::fetchRequest().entityName(), "Song");
}

}  // namespace
}  // namespace tunora
