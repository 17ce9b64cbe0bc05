/*
 * Keeps one property-list file that callers read whole or change through a callback, and converts
 * play intents to and from the dictionaries stored in it. Reading and changing take the same
 * process-wide mutex and share a loader that takes no lock itself, so a change reads, edits and
 * writes with no other thread in between. The encoding and decoding functions touch neither the
 * file nor the mutex, so a change callback can use them.
 */
#include "services/internal/SuggestionStore.h"

#include <filesystem>
#include <mutex>

#include "foundation/FilePaths.h"
#include "foundation/PropertyList.h"

namespace services::internal {

using foundation::Value;

namespace {

std::string path() { return foundation::paths::dataHome() + "/suggestions.plist"; }
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

Value encodeItem(const MediaItem& m) {
    Value v = Value::dictionary({{"identifier", Value(m.identifier)},
                                 {"title", Value(m.title)},
                                 {"type", Value(static_cast<int>(m.type))}});
    if (m.artwork) v.set("artwork", Value(m.artwork->imageData));
    return v;
}

MediaItem decodeItem(const Value& v) {
    MediaItem m{v["identifier"].stringValue(), v["title"].stringValue(),
                static_cast<MediaItemType>(v["type"].integerValue()), std::nullopt};
    if (v["artwork"].isData()) m.artwork = Image{v["artwork"].data()};
    return m;
}

// The caller must hold the mutex: it is not recursive, so locking again here would deadlock. A
// missing file, a failed read and a root that is not a dictionary all give an empty dictionary.
Value loadLocked() {
    std::error_code ec;
    if (!std::filesystem::exists(path(), ec)) return Value::dictionary();
    auto doc = foundation::plist::readFile(path());
    return doc && doc->value.isDictionary() ? doc->value : Value::dictionary();
}

}  // namespace

Value loadSuggestions() {
    std::lock_guard lock(mutex());
    return loadLocked();
}

foundation::Status changeSuggestions(const std::function<void(Value&)>& change) {
    std::lock_guard lock(mutex());
    Value v = loadLocked();
    // Runs with the mutex held, so the callback must not call loadSuggestions or
    // changeSuggestions. If it throws, the lock is released and the file stays as it was.
    change(v);
    foundation::paths::ensureDirectory(foundation::paths::dataHome());
    return foundation::plist::writeXMLFile(v, path());
}

Value encodeIntent(const PlayMediaIntent& i) {
    Value items = Value::array();
    for (const auto& m : i.mediaItems) items.append(encodeItem(m));
    Value v = Value::dictionary({{"mediaItems", items},
                                 {"playbackRepeatMode", Value(static_cast<int>(i.playbackRepeatMode))},
                                 {"playbackQueueLocation", Value(static_cast<int>(i.playbackQueueLocation))},
                                 {"shortcutAvailability", Value(i.shortcutAvailability)},
                                 {"suggestedInvocationPhrase", Value(i.suggestedInvocationPhrase)}});
    // Unset optionals get no key at all, which is how decodeIntent tells "not set" from a stored
    // false.
    if (i.mediaContainer) v.set("mediaContainer", encodeItem(*i.mediaContainer));
    if (i.playShuffled) v.set("playShuffled", Value(*i.playShuffled));
    if (i.resumePlayback) v.set("resumePlayback", Value(*i.resumePlayback));
    if (i.playbackSpeed) v.set("playbackSpeed", Value(*i.playbackSpeed));
    return v;
}

PlayMediaIntent decodeIntent(const Value& v) {
    PlayMediaIntent i;
    for (const auto& m : v["mediaItems"].arrayValue()) i.mediaItems.push_back(decodeItem(m));
    if (v["mediaContainer"].isDictionary()) i.mediaContainer = decodeItem(v["mediaContainer"]);
    if (v["playShuffled"].isBool()) i.playShuffled = v["playShuffled"].boolValue();
    if (v["resumePlayback"].isBool()) i.resumePlayback = v["resumePlayback"].boolValue();
    if (v["playbackSpeed"].isNumber()) i.playbackSpeed = v["playbackSpeed"].doubleValue();
    // Enums are stored as plain integers, so renumbering the enumerators would change the meaning
    // of files already written.
    i.playbackRepeatMode = static_cast<PlaybackRepeatMode>(v["playbackRepeatMode"].integerValue());
    i.playbackQueueLocation = static_cast<PlaybackQueueLocation>(v["playbackQueueLocation"].integerValue());
    i.shortcutAvailability = static_cast<unsigned>(v["shortcutAvailability"].integerValue());
    i.suggestedInvocationPhrase = v["suggestedInvocationPhrase"].stringValue();
    return i;
}

}  // namespace services::internal
