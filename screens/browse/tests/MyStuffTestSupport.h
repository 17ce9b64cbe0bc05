/*
 * Builds store objects and a counting client for tests of the listener's own stations, podcasts
 * and episodes. The fixture first points the backend address at a closed port, then lets the base
 * fixture set up and swaps in the client, so a test can read how often each fetch was asked for.
 * The builders go through one insert helper into the main context and leave the object unsaved;
 * marking a favourite saves the context, otherwise a test calls save itself.
 */
#pragma once
// The my-stuff pages in tests: stations, podcasts and episodes of the store on disk, the
// listener's favourites, and a client that counts the family-podcast fetches.
#include <atomic>
#include <cstdlib>

#include "BrowseTestSupport.h"
#include "catalogue/EntityManager.h"
#include "store/MutableOrderedSet.h"

namespace tunora::browsetest {

// Neither override calls the fake it derives from, so a call only adds one to its counter. The
// counters are atomic, so calls from another thread are counted without a data race.
class CountingRestAPI : public testing::FakeRestAPI {
public:
    void fetchPodcastsForRadioFavorites() override { ++familyFetches; }
    void fetchEpisodesOfFavoritePodcasts() override { ++episodeFetches; }
    std::atomic<int> familyFetches{0}, episodeFetches{0};
};

class MyStuffTest : public BrowseTest {
protected:
    void SetUp() override {
        // Whatever the lists ask the backend goes to a closed port on this machine.
        setenv("TUNORA_BACKEND_URL", "http://127.0.0.1:9/", 1);
        // The address is set before the base set-up and removed after the base tear-down, so work
        // started or finished in either still sees the closed port.
        BrowseTest::SetUp();
        counting = std::make_shared<CountingRestAPI>();
        useClient(counting);
        defaults().removeObjectForKey("PodcastInitialSegmentIndex");
    }
    void TearDown() override {
        defaults().removeObjectForKey("PodcastInitialSegmentIndex");
        BrowseTest::TearDown();
        unsetenv("TUNORA_BACKEND_URL");
    }
    using Ptr = store::ManagedObjectPtr;
    // A radio station; with `podcasts` family podcasts and a family when `family`.
    Ptr station(const std::string& sub, std::optional<std::string> name, int podcasts = 0,
                bool family = true) {
        // An absent name leaves the attribute unset, which differs from an empty name. The
        // podcasts are added whatever `family` says: station("a", "A", 2) gets a-pod0 and a-pod1,
        // named "a talk 0" and "a talk 1".
        std::vector<std::pair<const char*, foundation::Value>> values = {
            {"subdomain", foundation::Value(sub)}};
        if (name) values.push_back({"name", foundation::Value(*name)});
        if (family) values.push_back({"family", foundation::Value(sub + "-family")});
        auto s = insertValues("Station", values);
        for (int i = 0; i < podcasts; ++i)
            s->mutableOrderedSetValueForKey("familyPodcasts")
                .addObject(
                    podcast(sub + "-pod" + std::to_string(i), sub + " talk " + std::to_string(i)));
        return s;
    }
    Ptr podcast(const std::string& sub, const std::string& name) {
        return insertValues("Station", {{"subdomain", foundation::Value(sub)},
                                        {"name", foundation::Value(name)},
                                        {"isPodcastStation", foundation::Value(true)},
                                        {"type", foundation::Value("podcast")}});
    }
    // An episode of `pod` played `agoPlayed` seconds ago (none: never), published
    // `agoPublished` seconds ago.
    Ptr episode(const std::string& id, const Ptr& pod, std::optional<double> agoPlayed,
                bool completed = false, bool hidden = false, double agoPublished = 3600) {
        // One reading of the clock serves both dates, so their distance does not depend on timing:
        // with agoPlayed 60 and the default 3600, the play falls 3540 seconds after the
        // publishing.
        const double now = foundation::Date::now().timeIntervalSince1970();
        std::vector<std::pair<const char*, foundation::Value>> values = {
            {"id", foundation::Value(id)},
            {"title", foundation::Value("Episode " + id)},
            {"completed", foundation::Value(completed)},
            {"hiddenInRecent", foundation::Value(hidden)},
            {"published",
             foundation::Value(foundation::Date::fromTimeIntervalSince1970(now - agoPublished))}};
        if (agoPlayed)
            values.push_back(
                {"lastPlayed",
                 foundation::Value(foundation::Date::fromTimeIntervalSince1970(now - *agoPlayed))});
        auto e = insertValues("PodcastEpisode", values);
        if (pod) e->setValueForKey("station", pod);
        return e;
    }
    Ptr insertValues(const char* entity,
                     const std::vector<std::pair<const char*, foundation::Value>>& values) {
        auto object = main->insertNewObjectForEntityForName(entity);
        for (const auto& [k, v] : values) object->setValueForKey(k, v);
        return object;
    }
    void favorite(const Ptr& s) {
        // The flag picks the set; podcast() sets it and station() does not. A failed ASSERT here
        // or in save() leaves only that helper, and the test that called it goes on.
        const bool pod = s->valueForKey("isPodcastStation").boolValue();
        auto set = pod ? em->favoritePodcasts() : em->favoriteStations();
        ASSERT_TRUE(set);
        set->addObject(s);
        save();
    }
    void save() { ASSERT_TRUE(main->save().ok()); }
    void post(const char* name) {
        foundation::NotificationCenter::defaultCenter().post(foundation::Notification(name));
    }
    // Paints the window dark or light.
    void setDark(bool dark) {
        window->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark
                                                   : ui::UserInterfaceStyle::Light);
        settle();
    }

    std::shared_ptr<CountingRestAPI> counting;
};

}  // namespace tunora::browsetest
