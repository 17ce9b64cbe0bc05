// The remote value "onboarding": decoded all or nothing, once, and applied to the
// properties and the user-defaults keys.
#include <atomic>
#include <thread>

#include "OnboardingTestSupport.h"

namespace tunora {
namespace {

using foundation::Value;
using testing::OnboardingTest;

// The sample mixes complete entries with gaps that decoding must accept: unknown keys at the top
// level, in a slide and in a tag, a slide without an id, a tag without an id, a null list and a
// second "interests" entry. Unknown keys are harmless, whereas an unknown screen or slide id
// rejects the document, as the table test further down shows.
constexpr const char* kFull = R"({
  "enabled": true,
  "extra": {"anything": [1, 2]},
  "screens": [
    {"id": "values", "enabled": true, "headline": "Hello", "description": "D", "cta": "Go",
     "pagingIntervalSeconds": 7,
     "slides": [{"id": "car", "description": "By car"}, {"id": "home"}, {"unknown": 1}]},
    {"id": "interests", "enabled": true, "headline": "Pick", "description": "What",
     "cta": "Done", "skip": "Later", "minSelectCount": 2, "maxSelectCount": 4,
     "minStationDiscoverLists": 6, "minPodcastDiscoverLists": 7,
     "tagClusterNames": ["Music", "Fun", "Brain"],
     "tags": [{"id": "a", "name": "Rock", "genres": ["ROCK"], "cluster": 0},
              {"name": "Talk", "topics": ["TALK"], "categories": ["C_TALK"], "cluster": 1},
              {"id": "c", "name": "Science", "languages": null, "cluster": 2, "more": true}]},
    {"id": "interests", "headline": "Second", "minSelectCount": 9},
    {"id": "location", "enabled": false, "headline": "Where", "cta": "Allow", "skip": "No"},
    {"id": "notifications", "enabled": true, "description": "Ping"}
  ]
})";

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

TEST_F(OnboardingTest, AFullDocumentSetsPropertiesAndKeys) {
    remote(kFull);
    auto& c = apply();
    EXPECT_TRUE(c.onboardingEnabled);
    EXPECT_EQ(c.valuesScreenHeadline, "Hello");
    EXPECT_EQ(c.valuesScreenCta, "Go");
    EXPECT_EQ(c.valuesPagingIntervalSeconds, 7);
    ASSERT_TRUE(c.valuesSlides);
    // The third slide has neither id nor description, yet it is kept, so slides are not filtered
    // by content.
    ASSERT_EQ(c.valuesSlides->size(), 3u);
    EXPECT_EQ((*c.valuesSlides)[0].id, OnboardingValuesSlideType::car);
    // The "home" slide has no description, which stays an empty optional and does not become an
    // empty string.
    EXPECT_FALSE((*c.valuesSlides)[1].description);
    // The first interests entry counts.
    EXPECT_EQ(c.interestScreenHeadline, "Pick");
    EXPECT_EQ(c.interestScreenSkip, "Later");
    // The second "interests" entry carries 9, so a lookup that let later entries overwrite earlier
    // ones would show up here.
    EXPECT_EQ(c.minSelectCount, 2);
    EXPECT_EQ(c.maxSelectCount, 4);
    // The names differ along the way: "minStationDiscoverLists" in the document fills
    // minRadioDiscoverLists here and the key "TNRMinRadioDiscoverLists" below.
    EXPECT_EQ(c.minRadioDiscoverLists, 6);
    EXPECT_EQ(c.minPodcastDiscoverLists, 7);
    EXPECT_EQ(c.locationScreenHeadline, "Where");
    // The location entry has no description. Screen texts fall back to an empty string, unlike the
    // optional fields of slides and tags.
    EXPECT_EQ(c.locationScreenDescription, "");
    EXPECT_EQ(c.notificationsScreenDescription, "Ping");
    ASSERT_EQ(c.interestTags.size(), 3u);
    EXPECT_EQ(c.interestTags[1].name, "Talk");
    EXPECT_FALSE(c.interestTags[1].id);
    // The document holds an explicit null for "languages", which decodes exactly like a missing
    // key.
    EXPECT_FALSE(c.interestTags[2].languages);
    // Clusters arrive as integers. 2 maps to knowledge and is the highest value accepted, since
    // the table test has 3 rejected.
    EXPECT_EQ(c.interestTags[2].cluster, OnboardingInterestsCluster::knowledge);

    EXPECT_EQ(defaults().objectForKey("TNROnboardingEnabled"), Value(true));
    EXPECT_EQ(defaults().objectForKey("TNROnboardingValuesEnabled"), Value(true));
    EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsEnabled"), Value(true));
    // An entry that says false is written as false. That differs from a screen without an entry,
    // whose key stays absent.
    EXPECT_EQ(defaults().objectForKey("TNROnboardingLocationEnabled"), Value(false));
    EXPECT_EQ(defaults().objectForKey("TNROnboardingNotificationsEnabled"), Value(true));
    EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsMinSelectCount"), Value(2));
    EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsMaxSelectCount"), Value(4));
    EXPECT_EQ(defaults().objectForKey("TNRMinRadioDiscoverLists"), Value(6));
    EXPECT_EQ(defaults().objectForKey("TNRMinPodcastDiscoverLists"), Value(7));

    // The stored tags read back as the same tags, keys without value left out.
    auto data = defaults().dataForKey("TNROnboardingInterestTagsData");
    // The tags are stored as JSON text in a data value, so the bytes are turned back into a string
    // before parsing.
    ASSERT_TRUE(data);
    auto parsed = foundation::json::parse(std::string(data->begin(), data->end()));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->count(), 3u);
    EXPECT_FALSE((*parsed)[1].contains("id"));
    EXPECT_FALSE((*parsed)[2].contains("languages"));
    EXPECT_EQ((*parsed)[0]["cluster"], Value(0));
    // Decoding the stored form with the same decodeTag must give tags equal to the properties, so
    // writer and reader have to change together. The index is streamed to name the tag that
    // differs.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(OnboardingConfig::decodeTag((*parsed)[i]), c.interestTags[i]) << i;
}

// Documents against what lands in the keys: whether the flow is on, and the keys that an
// enabled document writes.
TEST_F(OnboardingTest, DocumentsAgainstKeys) {
    struct Case {
        const char* name;
        std::string document;
        bool enabled;
        // Only "TNROnboardingEnabled" written.
        bool onlyEnabledKey;
        // Expected key contents for rows whose document is accepted. A null Value means the key
        // must be absent afterwards. Rows with onlyEnabledKey set never reach the checks that use
        // these four.
        Value interestsFlag, locationFlag, valuesFlag, minCount;
    };
    const Value none;
    // The rows form two groups. In the first, the flow ends up off, either because the document
    // says so or because one bad part rejects it whole: a cluster given as "0" discards even the
    // "enabled": true beside it. In the last three, the document is accepted and gaps are filled
    // with defaults.
    const std::vector<Case> cases = {
        {"enabled false", R"({"enabled": false, "screens": [{"id": "interests"}]})", false, true,
         none, none, none, none},
        {"cluster as text",
         R"({"enabled": true, "screens": [{"id": "interests", "tags": [{"name": "x", "cluster": "0"}]}]})",
         false, true, none, none, none, none},
        {"unknown screen id", R"({"enabled": true, "screens": [{"id": "welcome"}]})", false, true,
         none, none, none, none},
        {"unknown slide id",
         R"({"enabled": true, "screens": [{"id": "values", "slides": [{"id": "plane"}]}]})", false,
         true, none, none, none, none},
        {"cluster out of range",
         R"({"enabled": true, "screens": [{"id": "interests", "tags": [{"name": "x", "cluster": 3}]}]})",
         false, true, none, none, none, none},
        {"a fraction",
         R"({"enabled": true, "screens": [{"id": "interests", "minSelectCount": 2.5}]})", false,
         true, none, none, none, none},
        {"a tag without name",
         R"({"enabled": true, "screens": [{"id": "interests", "tags": [{"id": "x"}]}]})", false,
         true, none, none, none, none},
        {"enabled as text", R"({"enabled": "true"})", false, true, none, none, none, none},
        {"not JSON", "{enabled: true", false, true, none, none, none, none},
        {"not an object", "[1, 2]", false, true, none, none, none, none},
        {"nulls and unknown keys",
         R"({"enabled": true, "x": 1, "screens": [{"id": "interests", "enabled": null, "headline": null, "y": [null]},
             {"id": "location", "enabled": true}, {"id": "values", "enabled": null}]})",
         true, false, none, Value(true), Value(false), Value(5)},
        {"missing counts and entries", R"({"enabled": true, "screens": []})", true, false, none,
         none, Value(false), Value(5)},
        {"no screens at all", R"({"enabled": true})", true, false, none, none, Value(false),
         Value(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults outlive a row, so the keys are cleared first. Otherwise a value written for
        // one document could satisfy the checks of the next.
        for (const char* key : testing::kOnboardingKeys) defaults().removeObjectForKey(key);
        // What an earlier run wrote stays where the document writes nothing.
        defaults().setBool(true, "TNROnboardingInterestsEnabled");
        // 9 is neither the default of 5 nor a count from a row's document, so finding it later
        // proves that the key was left untouched.
        defaults().setInteger(9, "TNROnboardingInterestsMinSelectCount");
        remote(c.document);
        // apply() builds a new configuration object for each row, so the properties start from
        // their defaults and not from the previous document.
        auto& config = apply();
        EXPECT_EQ(config.onboardingEnabled, c.enabled);
        EXPECT_EQ(defaults().objectForKey("TNROnboardingEnabled"), Value(c.enabled));
        // A disabled or rejected document writes the one flag and stops. The seeded values
        // survive, and keys that were absent stay absent.
        if (c.onlyEnabledKey) {
            EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsEnabled"), Value(true));
            EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsMinSelectCount"), Value(9));
            EXPECT_TRUE(defaults().objectForKey("TNROnboardingValuesEnabled").isNull());
            EXPECT_TRUE(defaults().objectForKey("TNROnboardingInterestTagsData").isNull());
            // Property and key disagree on purpose here: the property holds its default of 5 while
            // the key still holds the 9 seeded above. Code reading one cannot assume the other.
            EXPECT_EQ(config.minSelectCount, 5);
            EXPECT_EQ(config.interestScreenHeadline, "");
            continue;
        }
        // The key was seeded with true, so a null expectation means that an accepted document
        // clears the old flag when its interests entry is missing or its "enabled" is null.
        EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsEnabled"), c.interestsFlag);
        EXPECT_EQ(defaults().objectForKey("TNROnboardingLocationEnabled"), c.locationFlag);
        // The values flag behaves differently from the others: a missing entry or a null "enabled"
        // gives a stored false, not an absent key.
        EXPECT_EQ(defaults().objectForKey("TNROnboardingValuesEnabled"), c.valuesFlag);
        EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsMinSelectCount"), c.minCount);
        // No accepted row supplies counts, so the defaults are written out: 5 for the maximum
        // selection and 3 for both list minimums.
        EXPECT_EQ(defaults().objectForKey("TNROnboardingInterestsMaxSelectCount"), Value(5));
        EXPECT_EQ(defaults().objectForKey("TNRMinRadioDiscoverLists"), Value(3));
        EXPECT_EQ(defaults().objectForKey("TNRMinPodcastDiscoverLists"), Value(3));
        // None of the rows has a notifications entry, so its key must not appear at all.
        EXPECT_TRUE(defaults().objectForKey("TNROnboardingNotificationsEnabled").isNull());
        auto data = defaults().dataForKey("TNROnboardingInterestTagsData");
        ASSERT_TRUE(data);
        // Without tags an empty JSON array is stored, so a reader finds data that parses to an
        // empty list.
        EXPECT_EQ(std::string(data->begin(), data->end()), "[]");
        EXPECT_EQ(config.interestScreenHeadline, "");
        EXPECT_EQ(config.notificationsScreenCta, "");
    }
}

// An empty argument makes remote() leave the "onboarding" key out, so this covers a missing value
// and not an unparsable one.
TEST_F(OnboardingTest, NoValueAtAllDisablesTheFlow) {
    remote("");
    auto& c = apply();
    EXPECT_FALSE(c.onboardingEnabled);
    EXPECT_EQ(defaults().objectForKey("TNROnboardingEnabled"), Value(false));
    // The fallback record has a screens list that is present but empty, so code walking the
    // screens finds a list here as well.
    ASSERT_TRUE(c.onboardingStruct().screens);
    EXPECT_TRUE(c.onboardingStruct().screens->empty());
}

TEST_F(OnboardingTest, ValuesPropertiesChangeOnlyWithAValuesEntry) {
    remote(R"({"enabled": true, "screens": [{"id": "values", "headline": "V"}]})");
    auto& c = apply();
    EXPECT_EQ(c.valuesScreenHeadline, "V");
    // An entry without "slides" yields a list that is present and empty, whereas the missing
    // paging interval stays unset. The two gaps are represented differently.
    ASSERT_TRUE(c.valuesSlides);
    EXPECT_TRUE(c.valuesSlides->empty());
    EXPECT_FALSE(c.valuesPagingIntervalSeconds);
    // The entry exists but has no "enabled", which counts as switched off although its headline
    // was applied.
    EXPECT_EQ(defaults().objectForKey("TNROnboardingValuesEnabled"), Value(false));
}

TEST_F(OnboardingTest, OnlyTestDevicesSeeTheInvalidValueAlert) {
    for (bool tester : {false, true}) {
        SCOPED_TRACE(tester ? "test device" : "listener");
        // The window comes before apply() because alert() searches the chain of presented
        // controllers starting at the root made here.
        makeWindow();
        hub->tester = tester;
        remote("{not json");
        apply();
        // Queued main-loop work has to run before the absence of an alert means anything in the
        // listener's round.
        settle();
        auto* a = alert();
        if (!tester) {
            EXPECT_FALSE(a);
        } else {
            ASSERT_TRUE(a);
            EXPECT_EQ(a->title(), "No Onboarding available");
            EXPECT_EQ(a->message(), "Remote Config Onboarding is not valid JSON");
            ASSERT_EQ(a->actions().size(), 1u);
            EXPECT_EQ(a->actions()[0]->title(), "Yes, i will fix remote config");
        }
        // The root is detached and the loop drained while the window still exists, so nothing from
        // this round lingers when the next one makes its own window.
        window->setRootViewController(nullptr);
        settle();
        window.reset();
    }
}

TEST_F(OnboardingTest, ALiveChangeReachesOnlyScreenConfig) {
    remote(
        R"({"enabled": true, "screens": [{"id": "location", "headline": "Old", "enabled": true}]})");
    // This first apply fixes the decoded record, which the reference c keeps for the rest of the
    // test.
    auto& c = apply();
    EXPECT_EQ(c.locationScreenHeadline, "Old");
    // The value changes while the program runs; a second apply keeps the decoded record.
    remote(
        R"({"enabled": true, "screens": [{"id": "location", "headline": "New", "enabled": false}, 7]})");
    // Saving goes directly through c, because apply() would replace the object and decode the new
    // text from scratch.
    c.saveOnboardingConfig();
    EXPECT_EQ(c.locationScreenHeadline, "Old");
    // The key is written from the kept record, so it stays true although the current text says
    // false.
    EXPECT_EQ(defaults().objectForKey("TNROnboardingLocationEnabled"), Value(true));
    EXPECT_EQ(c.screenConfigForScreenName("location")["headline"], Value("New"));
    // The per-screen lookups read the current text and tolerate the stray 7 in its list, an
    // element that is not an entry.
    EXPECT_FALSE(c.screenEnabledForScreenName("location"));
    EXPECT_TRUE(c.screenConfigForScreenName("values").isNull());
    // Two saves and several screen lookups have happened by now, and still the record was decoded
    // a single time.
    EXPECT_EQ(c.decodeCount(), 1);
    // No object, or no "screens": nothing.
    remote("[1]");
    EXPECT_TRUE(c.screenConfigForScreenName("location").isNull());
    remote(R"({"enabled": true})");
    EXPECT_TRUE(c.screenConfigForScreenName("location").isNull());
}

TEST_F(OnboardingTest, ConcurrentFirstReadsDecodeOnce) {
    remote(kFull);
    // This is built directly, without apply(), so nothing is decoded before the threads start. The
    // local name hides the fixture's config, which is the remote configuration.
    auto config = std::make_shared<OnboardingConfig>();
    std::atomic<int> enabled{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] { enabled += config->onboardingStruct().enabled ? 1 : 0; });
    for (auto& t : readers) t.join();
    // A reader that received the record before it was filled would add 0 and leave the sum below
    // 8, so this checks visibility as well as the count that follows.
    EXPECT_EQ(enabled.load(), 8);
    EXPECT_EQ(config->decodeCount(), 1);
}

// Guards against a size limit or truncation anywhere between the remote value, the decoder and the
// stored data.
TEST_F(OnboardingTest, ALargeValidDocumentIsAppliedInFull) {
    std::string tags;
    for (int i = 0; i < 10000; ++i) {
        if (i) tags += ",";
        // Each tag takes about 130 bytes, so 10000 of them come to roughly 1.3 million. The
        // remainder by 3 keeps clusters within 0 to 2, as a single 3 would reject the whole
        // document.
        tags += R"({"id":"tag-)" + std::to_string(i) + R"(","name":"Interest number )" +
                std::to_string(i) +
                R"(","genres":["GENRE_A","GENRE_B"],"categories":["CATEGORY_LONG_NAME_)" +
                std::to_string(i) + R"("],"cluster":)" + std::to_string(i % 3) + "}";
    }
    const std::string document =
        R"({"enabled":true,"screens":[{"id":"interests","enabled":true,"tags":[)" + tags + "]}]}";
    // Confirms that the generated text really is large, so shortening the tags cannot quietly turn
    // this into a small-document test.
    ASSERT_GT(document.size(), 1000000u);
    remote(document);
    auto& c = apply();
    ASSERT_EQ(c.interestTags.size(), 10000u);
    // The last tag is checked by its id because a list cut short would lose its end first.
    EXPECT_EQ(c.interestTags.back().id, "tag-9999");
    auto data = defaults().dataForKey("TNROnboardingInterestTagsData");
    ASSERT_TRUE(data);
    EXPECT_GT(data->size(), 1000000u);
}

}  // namespace
}  // namespace tunora
