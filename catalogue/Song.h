#pragma once
// A song a station played: the typed face of a "Song" row (artist, title, the raw song
// text it was reported with, and the stations whose playlists hold it).
#include <memory>
#include <string>
#include <vector>

namespace store {
class FetchRequest;
class ManagedObject;
}  // namespace store

namespace tunora {

class Song {
public:
    static constexpr const char* kEntityName = "Song";

    explicit Song(std::shared_ptr<store::ManagedObject> object);
    static store::FetchRequest fetchRequest();

    std::string artist() const;
    void setArtist(const std::string& artist);
    std::string title() const;
    void setTitle(const std::string& title);
    std::string source() const;
    void setSource(const std::string& source);
    // Songs are shared by identity, so a song belongs to every station that played it.
    std::vector<std::shared_ptr<store::ManagedObject>> station() const;

    const std::shared_ptr<store::ManagedObject>& object() const { return object_; }

private:
    std::shared_ptr<store::ManagedObject> object_;
};

}  // namespace tunora
