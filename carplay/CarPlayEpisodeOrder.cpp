/*
 * Copies a podcast's episodes and sorts the copy by publication date, leaving the stored relation
 * as it was.
 */
#include "carplay/CarPlayEpisodeOrder.h"

#include <algorithm>

#include "foundation/Value.h"

namespace tunora::CarPlayEpisodeOrder {

std::vector<store::ManagedObjectPtr> newestFirst(const store::ManagedObjectPtr& podcast,
                                                 Ties ties) {
    std::vector<store::ManagedObjectPtr> episodes;
    if (podcast) episodes = podcast->objectsValueForKey("podcastEpisodes");
    std::stable_sort(episodes.begin(), episodes.end(), [ties](const auto& a, const auto& b) {
        const foundation::Value da = a->valueForKey("published"), db = b->valueForKey("published");
        // When just one of the two has a date, that one goes first; past this line both are dated
        // or both undated.
        if (da.isDate() != db.isDate()) return da.isDate();
        if (da.isDate() && !(da.date() == db.date())) return da.date() > db.date();
        // With KeepOrder this is false both ways round, so the pair counts as equal and the stable
        // sort keeps its order. Titles compare case-sensitively: "Zoo" comes before "apple".
        return ties == Ties::ByTitle &&
               a->valueForKey("title").stringValue() < b->valueForKey("title").stringValue();
    });
    return episodes;
}

}  // namespace tunora::CarPlayEpisodeOrder
