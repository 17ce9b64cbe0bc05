// The tabs' sections, their rows and the lists pushed from them.
#include <algorithm>
#include <functional>
#include <memory>

#include "backend/RadioRestAPI.h"
#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "carplay/CarPlayEpisodeOrder.h"
#include "carplay/CarPlayLog.h"
#include "carplay/CarPlayLogos.h"
#include "carplay/CarPlaySceneDelegate.h"
#include "catalogue/EntityManager.h"
#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "store/ManagedObject.h"
#include "toolkit/Formatter.h"
#include "ui/Image.h"

namespace tunora {

using foundation::LocalizedString;
using foundation::Value;

namespace {

using Objects = CarPlaySceneDelegate::Objects;

// An absent set and a set without entries both become an empty list, so callers need no separate
// check.
Objects carPlaySceneDelegateListsObjects(const std::optional<store::MutableOrderedSet>& set) {
    return set ? set->array() : Objects{};
}

// A null object gives an empty string, which the PodcastDetails case relies on when no podcast is
// passed.
std::string carPlaySceneDelegateListsText(const store::ManagedObjectPtr& o, const char* key) {
    return o ? o->valueForKey(key).stringValue() : std::string();
}

// The largest stored logo of a station; none when none is stored or it is no image.
std::shared_ptr<ui::Image> storedLogo(const store::ManagedObjectPtr& station) {
    // Tried from large to small; the first non-empty data settles the result, even if it does not
    // decode. With no 300 stored but a 175 present, the second pass returns the 175. The station
    // must not be null.
    for (const char* key : {"logo300x300Data", "logo175x175Data", "logo100x100Data"}) {
        auto value = station->valueForKey(key);
        if (!value.isData() || value.data().empty()) continue;
        return CarPlayLogos::decoded(value);
    }
    return nullptr;
}

}  // namespace

// Read from the defaults at each call, for the section header as well as for the pushed list's
// title, so a changed headline shows at the next build.
std::string CarPlaySceneDelegate::headlineOfAdfreeRadios() const {
    return foundation::UserDefaults::standardUserDefaults()
        .dictionaryForKey("AdfreeRadios")["headline"]
        .stringValue();
}

// Maps a row kind to its objects and texts. Image rows, header rows and pushed lists all go
// through it, so a row and the list behind it use the same query. title labels the row, while
// listTitle names the list an image row pushes; kinds shown as header rows leave listTitle empty
// and use title for both. podcast matters only to PodcastDetails, groupName and listIndex only to
// HighlightRadios.
CarPlaySceneDelegate::RowSource CarPlaySceneDelegate::rowSource(
    ImageRowType type, const ObjectPtr& podcast, std::optional<std::string> groupName,
    std::optional<std::size_t> listIndex) {
    auto& em = EntityManager::sharedInstance();
    RowSource s;
    // Kinds that set no title of their own keep this label.
    s.title = LocalizedString("tnr_label_showAll");
    using T = ImageRowType;
    switch (type) {
        case T::RecentRadios:
            // The limit applies to the pushed list too, because listTemplate reads the same case.
            s.items = em.listRecentlyPlayedRadiosWithLimit(car::maximumNumberOfGridImages());
            s.listTitle = LocalizedString("tnr_label_recentlyListened_stations");
            break;
        case T::FavoriteRadios:
            s.items = carPlaySceneDelegateListsObjects(em.favoriteStations());
            s.listTitle = LocalizedString("tnr_label_my_favorites");
            break;
        case T::DownloadedEpisodes:
            s.items = em.listDownloadedEpisodes();
            s.title = LocalizedString("tnr_label_my_downloads");
            // listDownloadedEpisodes' own fetch and order, newest download first.
            s.predicate = PlayingInfo::listPredicate("downloaded = %@ OR downloading = %@",
                                                     Value::array({true, true}));
            // Filter and order must stay in step with listDownloadedEpisodes, or the player would
            // step through the downloads in another order than the one on screen.
            s.sortDescriptors =
                Value::array({PlayingInfo::sortDescriptor("downloadedDate", false)});
            break;
        case T::FavoritePodcasts:
            s.items = carPlaySceneDelegateListsObjects(em.favoritePodcasts());
            s.listTitle = LocalizedString("tnr_label_mypodcast");
            break;
        case T::NewEpisodes:
            s.items = em.listLatestEpisodesCount(30);
            s.title = LocalizedString("tnr_label_new_episodes_of_faved_podcasts");
            break;
        case T::RecentlyPlayedEpisodes:
            s.items = em.listRecentlyPlayedEpisodes();
            s.title = LocalizedString("tnr_episodes_recentlyListened");
            break;
        case T::EpisodesPlaylist:
            s.items = carPlaySceneDelegateListsObjects(em.episodesInUserPlaylist());
            s.title = LocalizedString("Your Podcast Playlist");
            break;
        case T::LocalRadios:
            s.items = em.listLocalRadios();
            s.listTitle = Formatter::localRadioListTitle();
            break;
        case T::LocalPodcasts:
            s.items = carPlaySceneDelegateListsObjects(em.listLocalPodcasts());
            s.listTitle = Formatter::localPodcastListTitle();
            break;
        case T::AdFreeRadios:
            s.items = carPlaySceneDelegateListsObjects(em.stationSetForSystemName("AdfreeRadios"));
            s.listTitle = headlineOfAdfreeRadios();
            break;
        case T::HighlightRadios: {
            // The group is looked up again on each call, so an index captured by a row handler is
            // checked against the current size. With 3 lists, index 2 is read, while index 3 falls
            // to the else branch and gives no items and an empty title.
            auto lists = groupName ? em.stationListsWithDynamicGroupName(*groupName) : std::nullopt;
            if (lists && listIndex && *listIndex < lists->size()) {
                const auto& list = (*lists)[*listIndex];
                s.items = list->objectsValueForKey("stations");
                // A list without a name gives an empty title.
                s.title = s.listTitle = carPlaySceneDelegateListsText(list, "name");
            } else {
                s.title.clear();
            }
            break;
        }
        case T::TopRadios:
            s.items = carPlaySceneDelegateListsObjects(em.listStationTop100());
            s.listTitle = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
            break;
        case T::TrendingPodcasts:
            s.items = carPlaySceneDelegateListsObjects(em.listTrendingPodcasts());
            s.listTitle = LocalizedString("tnr_label_trending_podcasts");
            break;
        case T::TopPodcasts:
            s.items = carPlaySceneDelegateListsObjects(em.listPodcastTop100());
            s.listTitle = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
            break;
        case T::PodcastDetails:
            s.items = podcast ? sortedEpisodes(podcast) : Objects{};
            s.title = carPlaySceneDelegateListsText(podcast, "name");
            break;
        case T::ContinueEpisode:
            // One episode is enough, since continueListeningSection takes only the first row.
            s.items = em.listRecentlyPlayedEpisodesWithLimit(1);
            s.title = LocalizedString("tnr_episodes_recentlyListened");
            break;
    }
    // Nulls are dropped before anything is built, so rows, artworks and items share one index: [A,
    // null, B] becomes [A, B], and artwork 1 stands for B.
    s.items.erase(std::remove(s.items.begin(), s.items.end(), nullptr), s.items.end());
    return s;
}

// Starts a fetch and returns the episodes already stored, without waiting for the answer.
// rowSource keeps a null podcast away from here.
CarPlaySceneDelegate::Objects CarPlaySceneDelegate::sortedEpisodes(const ObjectPtr& podcast) {
    RadioRestAPI::sharedInstance().fetchPodcastEpisodesForPodcast(
        carPlaySceneDelegateListsText(podcast, "subdomain"), 0, 20);
    // Strictly later first; equal dates keep their order; undated episodes last.
    return CarPlayEpisodeOrder::newestFirst(podcast, CarPlayEpisodeOrder::Ties::KeepOrder);
}

// An episode shows the logo of its station; any other object is read as the holder of its own
// logo. A null object, an episode without a station and a station without a usable logo all get
// the fallback, so imageRow can add one picture per item.
std::shared_ptr<ui::Image> CarPlaySceneDelegate::logoImage(const ObjectPtr& object) {
    // One decoded fallback for every row.
    static std::shared_ptr<ui::Image> cached;
    const auto fallback = [] {
        // Loaded at first need and then kept for the life of the process. The static is written
        // without a lock, which relies on calls staying on the main run loop.
        if (!cached) cached = ui::Image::named("default_station_logo_175");
        return cached;
    };
    if (!object) return fallback();
    ObjectPtr station =
        PlayingInfo::isEpisode(object) ? object->objectValueForKey("station") : object;
    if (!station) return fallback();
    if (auto logo = storedLogo(station)) return logo;
    // Tells absent data from data that gave no image. Only when all three keys are nil is the
    // missing-logo check requested; empty or undecodable data gets the fallback without a request.
    const bool anyStored = !station->valueForKey("logo300x300Data").isNil() ||
                           !station->valueForKey("logo175x175Data").isNil() ||
                           !station->valueForKey("logo100x100Data").isNil();
    if (!anyStored) {
        CarPlayLog::log().debug("Missing logo check triggered for : " +
                                carPlaySceneDelegateListsText(station, "subdomain"));
        EntityManager::sharedInstance().checkMissingLogosForStation(station);
    }
    return fallback();
}

// The handler keeps its own copies of the object, the items, the title and the order, so a
// selection plays from the list as it stood when the row was built, even if the catalogue has
// changed since.
std::shared_ptr<car::ListItem> CarPlaySceneDelegate::listItem(const ObjectPtr& object,
                                                              const Objects& items,
                                                              std::optional<std::string> listTitle,
                                                              const Value& listPredicate,
                                                              const Value& listSortDescriptors) {
    const bool episode = PlayingInfo::isEpisode(object);
    auto item =
        car::ListItem::create(carPlaySceneDelegateListsText(object, episode ? "title" : "name"));
    // Stays unset for an object that is neither episode, podcast nor radio.
    std::optional<std::string> detail;
    if (episode) {
        detail = PlayingInfo::subtitleForEpisodeMO(object);
    } else if (PlayingInfo::isPodcast(object)) {
        detail = PlayingInfo::podcastDescriptionText(object);
    } else if (PlayingInfo::isRadio(object)) {
        // The current title wins; country and genres fill the line while none is known.
        auto nowPlaying = carPlaySceneDelegateListsText(object, "nowPlaying");
        detail = nowPlaying.empty() ? PlayingInfo::countryAndGenresLabelText(object) : nowPlaying;
    }
    item->setDetailText(detail);
    item->setImage(logoImage(object));
    item->setPlaybackProgress(PlayingInfo::playbackProgress(object));
    item->setPlaying(PlayingInfo::isPlaying(object));
    // The delegate owns the tabs, which hold the rows and their handlers, so a strong capture
    // would form a cycle and keep all of them alive. With the weak one, a row that outlives the
    // delegate still calls its completion.
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    item->setHandler([weak, object, items, listTitle, listPredicate, listSortDescriptors](
                         car::ListItem& row, Completion done) {
        if (auto self = weak.lock())
            self->didSelectListItem(row, object, items, listTitle, std::move(done), listPredicate,
                                    listSortDescriptors);
        else if (done)
            done();
    });
    char progress[32];
    // A progress of 0.5 prints as 0.500000, well inside the 32 bytes; snprintf would cut a longer
    // text instead of writing past the end.
    std::snprintf(progress, sizeof progress, "%f", item->playbackProgress());
    CarPlayLog::log().debug(std::string("Playbackprogress ") + progress + " for item " +
                            item->text());
    return item;
}

// Uses only the title from rowSource. The items are queried again by listTemplate on selection, so
// the pushed list shows the catalogue of that moment.
std::shared_ptr<car::ListItem> CarPlaySceneDelegate::headerRow(ImageRowType type) {
    auto row = car::ListItem::create(rowSource(type).title);
    row->setAccessoryType(car::ListItemAccessoryType::DisclosureIndicator);
    row->setUserInfo(Value(imageRowTypeName(type)));
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    row->setHandler([weak, type](car::ListItem& item, Completion done) {
        CarPlayLog::log().debug("Selected row header: " + item.text());
        if (auto self = weak.lock()) {
            auto list = self->listTemplate(type);
            // Without a controller the list is built but not pushed, and the completion below is
            // still called.
            if (self->interfaceController_)
                self->interfaceController_->pushTemplate(
                    list, true,
                    [weak, type, list](bool ok, const std::optional<foundation::Error>& e) {
                        // The delegate may have gone between the push and its callback, hence a
                        // second lock. Holding list hands the completion the very template that
                        // was pushed.
                        if (auto me = weak.lock())
                            me->listPushCompletion(type, std::nullopt, std::nullopt, list, ok, e);
                    });
        }
        if (done) done();
    });
    return row;
}

// Images and items keep the same positions: each item adds one image, and the artwork handler gets
// a copy of the same items. Artwork 2 is therefore items[2] in didSelectArtwork.
std::shared_ptr<car::ListImageRowItem> CarPlaySceneDelegate::imageRow(
    ImageRowType type, std::optional<std::string> groupName, std::optional<std::size_t> listIndex) {
    auto source = rowSource(type, nullptr, groupName, listIndex);
    std::vector<std::shared_ptr<ui::Image>> images;
    for (const auto& object : source.items) images.push_back(logoImage(object));
    auto row = car::ListImageRowItem::create(source.title, std::move(images));
    row->setUserInfo(Value(imageRowTypeName(type)));
    CarPlayLog::log().debug(std::string("Row item is type ") + imageRowTypeName(type));
    std::weak_ptr<CarPlaySceneDelegate> weak = weak_from_this();
    // Runs when the row itself is selected, not one of its artworks. Only the texts of the
    // captured source are used; groupName and listIndex are captured so that listTemplate can find
    // the same highlight list again.
    row->setHandler([weak, type, groupName, listIndex, source](car::ListImageRowItem& item,
                                                               Completion done) {
        CarPlayLog::log().debug("Selected image row header: " + item.text() +
                                " long list title: " + source.title);
        if (auto self = weak.lock()) {
            // listTitle is passed as a set value even when it is empty, so listTemplate does not
            // fall back to the row's title here.
            auto list = self->listTemplate(type, source.listTitle, nullptr, groupName, listIndex);
            if (self->interfaceController_)
                self->interfaceController_->pushTemplate(
                    list, true,
                    [weak, type, groupName, listIndex, list](
                        bool ok, const std::optional<foundation::Error>& e) {
                        if (auto me = weak.lock())
                            me->listPushCompletion(type, groupName, listIndex, list, ok, e);
                    });
        }
        if (done) done();
    });
    row->setListImageRowHandler([weak, items = source.items](car::ListImageRowItem& item,
                                                             std::size_t index, Completion done) {
        // didSelectArtwork takes over the completion and calls it; without a delegate it is called
        // here. Either way it runs once, if there is one.
        if (auto self = weak.lock())
            self->didSelectArtwork(index, items, item.text(), std::move(done));
        else if (done)
            done();
    });
    return row;
}

// A row without artworks is replaced by a plain row with the same text, so its section keeps one
// row. Callers must put the returned item into the section, not the row they passed in.
std::shared_ptr<car::ListTemplateItem> CarPlaySceneDelegate::rowOrPlaceholder(
    const std::shared_ptr<car::ListImageRowItem>& row) {
    if (!row->gridImages().empty()) return row;
    auto plain = car::ListItem::create(row->text());
    // The placeholder carries the same kind name as the row it stands for.
    plain->setUserInfo(row->userInfo());
    CarPlayLog::log().debug("Empty item is type " + row->userInfo().stringValue());
    // Nothing is opened, but the completion is still called so that the selection ends.
    plain->setHandler([](car::ListItem&, Completion done) {
        CarPlayLog::log().debug("Empty item selected");
        if (done) done();
    });
    return plain;
}

// Does more than build: for a radio kind it also turns the poll to the new list by emptying
// radioIds_, refilling it from the new rows and calling startPoll. Other kinds leave the ids and
// the poll untouched. The caller does the pushing.
std::shared_ptr<car::ListTemplate> CarPlaySceneDelegate::listTemplate(
    ImageRowType type, std::optional<std::string> title, const ObjectPtr& podcast,
    std::optional<std::string> groupName, std::optional<std::size_t> listIndex) {
    auto source = rowSource(type, podcast, groupName, listIndex);
    const bool radios = isRadioRowType(type);
    // Only an absent title falls back to the source's own; an empty one counts as given. The same
    // text is handed to each row as its list title, which play sends along for an episode.
    const std::string templateTitle = title.value_or(source.title);
    if (radios) radioIds_.clear();
    std::vector<car::ListTemplateItem::Ptr> rows;
    for (const auto& object : source.items) {
        rows.push_back(listItem(object, source.items, templateTitle, source.predicate,
                                source.sortDescriptors));
        // A radio without a subdomain keeps its row but adds no id, so radioIds_ can be shorter
        // than the rows and must not be matched to them by position.
        if (radios)
            if (auto subdomain = carPlaySceneDelegateListsText(object, "subdomain");
                !subdomain.empty())
                radioIds_.push_back(subdomain);
    }
    // Comes after the loop, when radioIds_ is complete, and before the caller has pushed the list.
    if (radios) startPoll(templateTitle);
    return car::ListTemplate::create(templateTitle, {car::ListSection(std::move(rows))});
}

// Borrows listTemplate to build a list of at most one episode, then takes its row over into a
// section of its own. The temporary list is dropped at the end, while the row lives on through its
// shared pointer.
car::ListSection CarPlaySceneDelegate::continueListeningSection() {
    auto list = listTemplate(ImageRowType::ContinueEpisode);
    // listTemplate makes one section even when it has no rows, so the items must be checked as
    // well before the first one is read.
    if (!list->sections().empty() && !list->sections()[0].items().empty()) {
        auto row = list->sections()[0].items()[0];
        row->setUserInfo(Value(imageRowTypeName(ImageRowType::ContinueEpisode)));
        return car::ListSection({row}, LocalizedString("tnr_continue_listening"));
    }
    CarPlayLog::log().debug("No recent episode to display");
    // The placeholder has the words as its own text, so its section gets no header that would
    // repeat them.
    auto placeholder = car::ListItem::create(LocalizedString("tnr_continue_listening"));
    placeholder->setUserInfo(Value(imageRowTypeName(ImageRowType::ContinueEpisode)));
    placeholder->setHandler([](car::ListItem&, Completion done) {
        CarPlayLog::log().debug("Empty item selected");
        if (done) done();
    });
    return car::ListSection({placeholder});
}

// Unlike rowOrPlaceholder, it leaves no row when there are no artworks, and the header goes with
// it. The empty section still takes its place in the tab, so the sections after it keep their
// index.
car::ListSection CarPlaySceneDelegate::optionalImageSection(ImageRowType type,
                                                            std::optional<std::string> header,
                                                            const char* emptyLog) {
    auto row = imageRow(type);
    if (row->gridImages().empty()) {
        CarPlayLog::log().debug(emptyLog);
        return car::ListSection();
    }
    return car::ListSection({row}, std::move(header));
}

void CarPlaySceneDelegate::setSections(const std::shared_ptr<car::ListTemplate>& list,
                                       std::vector<car::ListSection> sections,
                                       std::vector<std::optional<ImageRowType>> kinds) {
    // Kinds belong to sections by position. The resize makes both the same length: 3 sections with
    // 2 kinds give the third an unset kind, and surplus kinds are cut. It has to come before
    // sections is moved from.
    kinds.resize(sections.size());
    sectionKinds_[list.get()] = std::move(kinds);
    list->updateSections(std::move(sections));
}

// Fills whatever list favoritesTab_ points to, so a rebuild must assign the new list first.
// Episode collections appear as header rows whether or not they have content; podcasts and radios
// appear as artworks.
std::vector<car::ListSection> CarPlaySceneDelegate::favoritesSections() {
    using T = ImageRowType;
    std::vector<car::ListSection> s;
    s.push_back(continueListeningSection());
    s.push_back(optionalImageSection(T::RecentRadios,
                                     LocalizedString("tnr_label_recentlyListened_stations"),
                                     "No recent radios to display"));
    s.push_back(car::ListSection({rowOrPlaceholder(imageRow(T::FavoritePodcasts))},
                                 LocalizedString("tnr_label_mypodcast")));
    s.push_back(car::ListSection({headerRow(T::NewEpisodes)}));
    s.push_back(car::ListSection({headerRow(T::DownloadedEpisodes)}));
    s.push_back(car::ListSection({headerRow(T::EpisodesPlaylist)}));
    s.push_back(car::ListSection({headerRow(T::RecentlyPlayedEpisodes)}));
    s.push_back(car::ListSection({rowOrPlaceholder(imageRow(T::FavoriteRadios))},
                                 LocalizedString("tnr_label_my_favorites")));
    // The kinds must follow the order of the pushes above: section 0 is ContinueEpisode, section 7
    // is FavoriteRadios. A section added in only one of the two places would shift the kinds after
    // it, and updates look for their section by kind.
    setSections(
        favoritesTab_, s,
        {T::ContinueEpisode, T::RecentRadios, T::FavoritePodcasts, T::NewEpisodes,
         T::DownloadedEpisodes, T::EpisodesPlaylist, T::RecentlyPlayedEpisodes, T::FavoriteRadios});
    return s;
}

std::vector<car::ListSection> CarPlaySceneDelegate::radioSections() {
    using T = ImageRowType;
    std::vector<car::ListSection> s;
    std::vector<std::optional<ImageRowType>> kinds;
    s.push_back(car::ListSection({rowOrPlaceholder(imageRow(T::LocalRadios))},
                                 Formatter::localRadioListTitle()));
    // Each kind is added right after its section, which keeps the two vectors in step.
    kinds.push_back(T::LocalRadios);
    s.push_back(optionalImageSection(T::AdFreeRadios, headlineOfAdfreeRadios(),
                                     "No vantra radios to display"));
    kinds.push_back(T::AdFreeRadios);
    // All highlight lists share one section, so the tab has four sections however many lists there
    // are. With 3 lists of which the second has no stations, rows for 0 and 2 are added, each
    // keeping its own i to find its list again.
    std::vector<car::ListTemplateItem::Ptr> highlights;
    const std::string group = "highlights";
    const auto lists = EntityManager::sharedInstance().stationListsWithDynamicGroupName(group);
    // An absent group counts as zero lists: the loop is skipped and the section stays empty but
    // keeps its kind.
    const std::size_t count = lists ? lists->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto row = imageRow(T::HighlightRadios, group, i);
        if (row->gridImages().empty())
            CarPlayLog::log().debug("No highlight radios to display");
        else
            highlights.push_back(row);
    }
    s.push_back(car::ListSection(std::move(highlights), std::string("Highlights")));
    kinds.push_back(T::HighlightRadios);
    // An empty name is turned into no header below, instead of a header without text.
    auto top = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
    s.push_back(car::ListSection({rowOrPlaceholder(imageRow(T::TopRadios))},
                                 top.empty() ? std::nullopt : std::optional<std::string>(top)));
    kinds.push_back(T::TopRadios);
    setSections(radioTab_, s, std::move(kinds));
    return s;
}

// Each of the three sections holds a row, real or placeholder, so none is skipped and the fixed
// kinds at the end fit by position.
std::vector<car::ListSection> CarPlaySceneDelegate::podcastSections() {
    using T = ImageRowType;
    std::vector<car::ListSection> s;
    s.push_back(car::ListSection({rowOrPlaceholder(imageRow(T::LocalPodcasts))},
                                 Formatter::localPodcastListTitle()));
    s.push_back(car::ListSection({rowOrPlaceholder(imageRow(T::TrendingPodcasts))},
                                 LocalizedString("tnr_label_trending_podcasts")));
    auto top = RadioRestAPI::sharedInstance().bundleSpecificTop100Name();
    s.push_back(car::ListSection({rowOrPlaceholder(imageRow(T::TopPodcasts))},
                                 top.empty() ? std::nullopt : std::optional<std::string>(top)));
    // The sections are copied into the call, so the vector returned afterwards is still complete.
    setSections(podcastTab_, s, {T::LocalPodcasts, T::TrendingPodcasts, T::TopPodcasts});
    return s;
}

}  // namespace tunora
