/*
 * Turns the stored lists of a dynamic group into carousel modules and tells whether modules built
 * earlier still match the store. The mode flag chooses the source: search results named by
 * tagSystemName, or station lists named by systemName. hasMembers answers whether there is
 * anything to show, isCurrent whether a rebuild can be skipped, and buildModules makes one module
 * per list in stored order. The functions keep no state of their own; they read the entity manager
 * and, for a podcast page, one pending entry in the user defaults.
 */
#include "screens/browse/DynamicListGroups.h"

#include "backend/RadioRestAPI.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/UserDefaults.h"
#include "lists/PlayableTableVC.h"
#include "screens/browse/BrowseLog.h"
#include "store/ManagedObject.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/Formatter.h"
#include "ui/TableView.h"

namespace tunora::dynamic_groups {
namespace {

constexpr const char* kPendingPodcastList = "systemNameOfDynamicPodcastListToShowWhenAvailable";

// A missing value or one of another type gives an empty string, which the callers treat as no
// name. The object itself must not be null.
std::string text(const ManagedObjectPtr& o, const char* key) {
    const auto v = o->valueForKey(key);
    return v.isString() ? v.stringValue() : std::string();
}

}  // namespace

// Counts both kinds of list whatever the mode, so true does not promise that buildModules finds
// lists in the mode it is given.
bool hasMembers(const std::string& group) {
    auto& em = EntityManager::sharedInstance();
    const auto p = store::Predicate::predicateWithFormat("dynamicGroup == %@", {group});
    return em.fetchElementCountForEntity("SearchResult", p) > 0 ||
           em.fetchElementCountForEntity("StationList", p) > 0;
}

// Compares names position by position, so the order counts: stored lists A, B against modules B, A
// are not current. Changes inside a list, such as new stations or another title, go unnoticed.
// Without a stored group only an empty set of modules is current.
bool isCurrent(const std::string& group, bool searchResultsMode,
               const std::vector<std::shared_ptr<PlayableTableVC>>& modules) {
    auto& em = EntityManager::sharedInstance();
    const auto members = searchResultsMode ? em.searchResultsWithDynamicGroupName(group)
                                           : em.stationListsWithDynamicGroupName(group);
    if (!members) return modules.empty();
    if (members->size() != modules.size()) return false;
    // Must be the same key that buildModules passes to setSystemName, or the comparison would
    // never match.
    const char* key = searchResultsMode ? "tagSystemName" : "systemName";
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (modules[i]->systemName().value_or(std::string()) != text((*members)[i], key))
            return false;
    return true;
}

std::vector<std::shared_ptr<PlayableTableVC>> buildModules(const std::string& group,
                                                           bool searchResultsMode,
                                                           bool podcastPage) {
    std::vector<std::shared_ptr<PlayableTableVC>> modules;
    auto& em = EntityManager::sharedInstance();
    const auto members = searchResultsMode ? em.searchResultsWithDynamicGroupName(group)
                                           : em.stationListsWithDynamicGroupName(group);
    // A group that is not found gives the same empty result as one without lists.
    if (!members) return modules;
    // A carousel shows its first rows at once: the stations of all the lists are read in
    // one query rather than one row at a time as each card is made.
    constexpr std::size_t kCarouselRows = 8;
    std::vector<store::MutableOrderedSet> sets;
    sets.reserve(members->size());
    for (const auto& list : *members)
        sets.push_back(list->mutableOrderedSetValueForKey("stations"));
    // Pointers into sets, taken once it has its final size; growing it afterwards could move the
    // elements and leave these dangling.
    std::vector<const store::MutableOrderedSet*> setPointers;
    for (const auto& set : sets) setPointers.push_back(&set);
    // Has to run before the loop moves the sets out one by one. The result is indexed like the
    // lists, so entry m belongs to list m.
    auto readAhead = store::MutableOrderedSet::leadingObjects(setPointers, kCarouselRows);
    for (std::size_t m = 0; m < members->size(); ++m) {
        const auto& list = (*members)[m];
        auto module = PlayableTableVC::instantiate();
        // Leaves sets[m] moved from; it must not be read again.
        auto entries = std::move(sets[m]);
        const auto first = entries.count() ? entries.objectAtIndex(0) : nullptr;
        const bool firstIsPodcast = first && PlayingInfo::isPodcast(first);
        // A podcast page makes the module a podcast list whatever it holds. Elsewhere the first
        // entry decides for the whole list, and an empty list counts as stations.
        const bool podcasts = podcastPage || firstIsPodcast;
        // The title is the first of these that is not empty: the marketing name, in search results
        // mode the translated tag, then the plain name. A station list skips the middle step.
        std::string name = text(list, "marketingName");
        if (name.empty() && searchResultsMode)
            name = Formatter::translatedSystemTagWithSystemName(text(list, "tagSystemName"),
                                                                text(list, "tagType"), podcastPage)
                       .value_or(std::string());
        if (name.empty()) name = text(list, "name");
        const std::string systemName =
            text(list, searchResultsMode ? "tagSystemName" : "systemName");
        module->setListName(name);
        module->setSystemName(systemName);
        module->setIsLongVersion(false);
        module->setIsCarousel(true);
        module->setFetchLimit(kCarouselRows);
        module->setNeedsNowPlaying(false);
        module->setModuleListType(searchResultsMode ? 22 : 21);
        module->setModuleContentType(podcasts ? 2 : 1);
        module->setTagIsPodcast(podcasts);
        module->setShowLoadingStateIfNeeded(true);
        module->setAnalyticsModule(name);
        module->setIsPartOfSegmentedController(true);
        // Sized by its rows: a safe-area inset would change the height on every pass.
        module->tableView().setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
        // Noted now because the entries are moved away on the next line, while the choice of a
        // fetch block further down still needs the answer.
        const bool empty = entries.count() == 0;
        PlayableElements elements(std::move(entries));
        // Hands the objects read ahead for this list to its elements, so they stay held along with
        // the rows that use them.
        elements.holdReadAhead(std::move(readAhead[m]));
        module->setPlayableElements(std::move(elements));
        if (searchResultsMode) {
            const std::string tagType = text(list, "tagType");
            module->setTagType(tagType);
            module->setHideSearchCountInTitle(true);
            module->setTotalCount(
                static_cast<unsigned long>(list->valueForKey("matchCount").integerValue()));
            // Captures strings and a flag by value instead of the list object, so the block can
            // run long after this function has returned.
            module->setFetchServerDataBlock([systemName, group, tagType, podcastPage] {
                RadioRestAPI::sharedInstance().searchStationsForSystemTag(
                    systemName, group, podcastPage ? 15 : 14, tagType, podcastPage ? 1 : 0, 20, 0);
            });
        } else if (podcastPage && empty) {
            // Reached for an empty station list on a podcast page. Station lists that already have
            // entries, and those on other pages, get no fetch block here.
            const std::string listGroup = text(list, "dynamicGroup");
            module->setFetchServerDataBlock([systemName, listGroup] {
                RadioRestAPI::sharedInstance().fetchStationListForSystemName(systemName, listGroup,
                                                                             1, 20, 33);
            });
            // Fetched again while it stays empty.
            module->restartRefreshTimer();
        }
        if (podcastPage) {
            auto& d = foundation::UserDefaults::standardUserDefaults();
            const auto pending = d.objectForKey(kPendingPodcastList);
            if (pending.isString() && pending.stringValue() == systemName) {
                // Removed as soon as it matches, so the long version opens once and not again
                // after the next rebuild. A name that matches no list of this group stays pending
                // for a later build; if two lists share the name, the first one takes it.
                d.removeObjectForKey(kPendingPodcastList);
                module->setShowLongVersionOnAppear(true);
            }
        }
        modules.push_back(std::move(module));
    }
    browse_log::general().debug("dynamic group " + group + ": " + std::to_string(modules.size()) +
                                " lists");
    return modules;
}

}  // namespace tunora::dynamic_groups
