/*
 * Passes the properties of a song through to the managed object it wraps; nothing is cached, so
 * reads see changes made elsewhere to the same row.
 */
#include "catalogue/Song.h"

#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

namespace tunora {

// Shares ownership of the row. The object must not be null, because the accessors dereference it
// unchecked.
Song::Song(std::shared_ptr<store::ManagedObject> object) : object_(std::move(object)) {}

store::FetchRequest Song::fetchRequest() { return store::FetchRequest(kEntityName); }

std::string Song::artist() const { return object_->valueForKey("artist").stringValue(); }
void Song::setArtist(const std::string& artist) {
    object_->setValueForKey("artist", foundation::Value(artist));
}
std::string Song::title() const { return object_->valueForKey("title").stringValue(); }
void Song::setTitle(const std::string& title) {
    object_->setValueForKey("title", foundation::Value(title));
}
std::string Song::source() const { return object_->valueForKey("source").stringValue(); }
void Song::setSource(const std::string& source) {
    object_->setValueForKey("source", foundation::Value(source));
}

// Gives plain managed objects, not typed wrappers.
std::vector<std::shared_ptr<store::ManagedObject>> Song::station() const {
    return object_->objectsValueForKey("station");
}

}  // namespace tunora
