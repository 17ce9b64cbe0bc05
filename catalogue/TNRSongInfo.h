#pragma once
// The richer record of one played song (album, genre, covers, music-store links) and the
// texts derived from it: the music-store search text and a short sharing text.
#include <optional>
#include <string>
#include <string_view>

namespace tunora {

class TNRSongInfo {
public:
    TNRSongInfo(std::string songId, std::string songName, std::string artistName,
                std::string albumName, std::string genre, std::string streamTitle,
                std::string idBroadcast, std::string mediaReleaseDate, std::string coverImageUrl30,
                std::string coverImageUrl60, std::string coverImageUrl100,
                std::string iTunesPurchaseUrl, std::string iTunesUrlTemplate);

    const std::string& songId() const { return songId_; }
    const std::string& songName() const { return songName_; }
    const std::string& artistName() const { return artistName_; }
    const std::string& albumName() const { return albumName_; }
    const std::string& genre() const { return genre_; }
    const std::string& streamTitle() const { return streamTitle_; }
    const std::string& idBroadcast() const { return idBroadcast_; }
    const std::string& mediaReleaseDate() const { return mediaReleaseDate_; }
    const std::string& coverImageUrl30() const { return coverImageUrl30_; }
    const std::string& coverImageUrl60() const { return coverImageUrl60_; }
    const std::string& coverImageUrl100() const { return coverImageUrl100_; }
    const std::string& iTunesPurchaseUrl() const { return iTunesPurchaseUrl_; }
    const std::string& iTunesUrlTemplate() const { return iTunesUrlTemplate_; }

    // The song name, else the part of the stream title after " - ", else the stream title.
    std::string songNameOrStreamTitle() const;
    // The artist, else the part of the stream title before " - " when there is one.
    std::string artistNameFromRawInfoIfNecessary() const;
    // "artist song", percent-encoded for a URL query; nothing when no artist can be found.
    std::optional<std::string> iTunesSearchString() const;
    // Percent-encodes for a URL query, encoding "#?&=@+/'" as well.
    static std::string replaceCharacters(std::string_view text);
    std::string sharingDescription() const;

private:
    std::string songId_, songName_, artistName_, albumName_, genre_, streamTitle_, idBroadcast_,
        mediaReleaseDate_, coverImageUrl30_, coverImageUrl60_, coverImageUrl100_,
        iTunesPurchaseUrl_, iTunesUrlTemplate_;
};

}  // namespace tunora
