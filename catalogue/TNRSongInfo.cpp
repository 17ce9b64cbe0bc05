/*
 * Holds the details of a played song and derives display, search and sharing texts from them.
 * Where the song name or artist is missing, the derived texts fall back on the raw stream title,
 * split at its first separator. The search text builds on both fallbacks and is then
 * percent-encoded.
 */
#include "catalogue/TNRSongInfo.h"

#include "foundation/CharacterSet.h"
#include "foundation/PercentEncoding.h"

namespace tunora {
namespace {
// The spaces belong to the separator, so a hyphen inside a word does not split the title.
constexpr std::string_view kSeparator = " - ";
}

TNRSongInfo::TNRSongInfo(std::string songId, std::string songName, std::string artistName,
                         std::string albumName, std::string genre, std::string streamTitle,
                         std::string idBroadcast, std::string mediaReleaseDate,
                         std::string coverImageUrl30, std::string coverImageUrl60,
                         std::string coverImageUrl100, std::string iTunesPurchaseUrl,
                         std::string iTunesUrlTemplate)
    : songId_(std::move(songId)),
      songName_(std::move(songName)),
      artistName_(std::move(artistName)),
      albumName_(std::move(albumName)),
      genre_(std::move(genre)),
      streamTitle_(std::move(streamTitle)),
      idBroadcast_(std::move(idBroadcast)),
      mediaReleaseDate_(std::move(mediaReleaseDate)),
      coverImageUrl30_(std::move(coverImageUrl30)),
      coverImageUrl60_(std::move(coverImageUrl60)),
      coverImageUrl100_(std::move(coverImageUrl100)),
      iTunesPurchaseUrl_(std::move(iTunesPurchaseUrl)),
      iTunesUrlTemplate_(std::move(iTunesUrlTemplate)) {}

std::string TNRSongInfo::songNameOrStreamTitle() const {
    if (!songName_.empty()) return songName_;
    // Splits at the first match: "X - Y - Z" gives the song "Y - Z" and, below, the artist "X".
    auto at = streamTitle_.find(kSeparator);
    if (at != std::string::npos) return streamTitle_.substr(at + kSeparator.size());
    return streamTitle_;
}

std::string TNRSongInfo::artistNameFromRawInfoIfNecessary() const {
    if (!artistName_.empty() || streamTitle_.empty()) return artistName_;
    auto at = streamTitle_.find(kSeparator);
    if (at == std::string::npos) return artistName_;
    return streamTitle_.substr(0, at);
}

std::optional<std::string> TNRSongInfo::iTunesSearchString() const {
    std::string text;
    if (!songName_.empty() && !artistName_.empty()) {
        text = artistName_ + " " + songName_;
    } else {
        const std::string artist = artistNameFromRawInfoIfNecessary();
        // Without a stream title both fields are required, so an artist alone gives no search
        // text.
        if (streamTitle_.empty() || artist.empty()) return std::nullopt;
        text = artist + " " + songNameOrStreamTitle();
    }
    return replaceCharacters(text);
}

std::string TNRSongInfo::replaceCharacters(std::string_view text) {
    // Built once and reused. The removed characters are legal in a query but could change its
    // meaning inside a value, such as "&" starting a new parameter. "X Y" becomes "X%20Y".
    static const foundation::CharacterSet allowed =
        foundation::CharacterSet::URLQueryAllowed().removing("#?&=@+/'");
    return foundation::addingPercentEncoding(text, allowed);
}

std::string TNRSongInfo::sharingDescription() const {
    return "Song:<" + songName_ + ">\nAlbum:<" + albumName_ + ">\nArtist:<" + artistName_ + ">\n";
}

}  // namespace tunora
