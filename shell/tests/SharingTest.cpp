// Share texts and links of stations, podcasts and episodes (ids with spaces and non-ASCII
// letters included), and what the share sheet receives.
#include <mutex>
#include <string>

#include "RouteTestSupport.h"
#include "foundation/Locale.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/RemoteConfig.h"
#include "shell/TNRSharing.h"
#include "shell/TNRSharingActivityProvider.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "ui/ActivityViewController.h"
#include "ui/Image.h"
#include "ui/Screen.h"

namespace tunora::shelltest {
namespace {

// Takes the place of the shared analytics helper and keeps the parameters of "share" events, so a
// test can count shares and read their stream_id. Other events are dropped, and nothing is passed
// on to the base class.
class ShareEvents : public TNRAnalyticsHelper {
public:
    ShareEvents() : TNRAnalyticsHelper(Options{false, false, foundation::Value()}) {}
    void logEventWithName(std::string_view name, const foundation::Value& parameters) override {
        // The tests hold this same mutex while they read shares, so an event logged from another
        // thread cannot change the vector under them.
        std::lock_guard lock(mutex);
        if (name == "share") shares.push_back(parameters);
    }
    std::mutex mutex;
    std::vector<foundation::Value> shares;
};

// Fixture for everything that needs a delegate, a managed object context and recorded share
// events. The objects it builds are never saved; they only live in the context.
class Sharing : public RouteTest {
protected:
    void SetUp() override {
        // The base fixture goes first, because the context below is taken from its delegate.
        RouteTest::SetUp();
        // The German sentences and the "loc=de_AT" query the tests expect both follow from this
        // locale.
        foundation::Locale::setCurrentForTesting(foundation::Locale("de_AT"));
        TNRAnalyticsHelper::setSharedInstanceForTesting(events);
        context = delegate->managedObjectContext();
    }
    void TearDown() override {
        // The remote config is shared by the whole process. Without the empty dictionary, a flag
        // set by setSeo would carry over into the next test.
        services::RemoteConfig::remoteConfig().setDefaults(foundation::Value::dictionary());
        foundation::Locale::setCurrentForTesting(std::nullopt);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        RouteTest::TearDown();
    }
    // An empty name leaves the "name" key unset instead of storing an empty string; the nameless
    // podcast test depends on that.
    std::shared_ptr<store::ManagedObject> station(const std::string& subdomain,
                                                  const std::string& name, bool podcast) {
        auto s = context->insertNewObjectForEntityForName("Station");
        s->setValueForKey("subdomain", foundation::Value(subdomain));
        if (!name.empty()) s->setValueForKey("name", foundation::Value(name));
        s->setValueForKey("isPodcastStation", foundation::Value(podcast));
        return s;
    }
    std::shared_ptr<store::ManagedObject> episode(const std::shared_ptr<store::ManagedObject>& pod,
                                                  const std::string& id, const std::string& title) {
        auto e = context->insertNewObjectForEntityForName("PodcastEpisode");
        e->setValueForKey("id", foundation::Value(id));
        e->setValueForKey("title", foundation::Value(title));
        // Links are built from the episode object alone, so its podcast's subdomain has to be
        // reachable through this relation. The id cannot supply it: "xyz_abc_1" still has to land
        // under "abc".
        e->setValueForKey("station", pod);
        return e;
    }
    // The share sheet the last share presented.
    ui::ActivityViewController* sheet() {
        // Null both when nothing is presented and when something other than a share sheet is, so
        // asserting on the result checks both at once.
        return dynamic_cast<ui::ActivityViewController*>(tabs->presentedViewController());
    }
    // Replaces the whole set of defaults, not just this flag. Call it before sharing, as the
    // link's form depends on it.
    void setSeo(bool on) {
        services::RemoteConfig::remoteConfig().setDefaults(
            foundation::Value::dictionary({{TNRSharing::kSeoFlag, foundation::Value(on)}}));
    }

    std::shared_ptr<ShareEvents> events = std::make_shared<ShareEvents>();
    std::shared_ptr<store::ManagedObjectContext> context;
};

// One row of the link table. The kind is kept as a plain number so that a row can also carry a
// value that names no known kind, such as 9.
struct SharingLinkCase {
    unsigned kind;
    std::string subdomain, episodeId;
    bool seo;
    std::string expected;  // after the base: "B" brand, "G" podcast product
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show a failing row as
// readable ids.
void PrintTo(const SharingLinkCase& c, std::ostream* os) {
    *os << c.subdomain << " " << c.episodeId;
}

class SharingLinks : public Sharing, public ::testing::WithParamInterface<SharingLinkCase> {};

TEST_P(SharingLinks, EachIdIsOneEncodedPathSegment) {
    const auto& c = GetParam();
    // Every kind but a station is built on a podcast, the unknown kind 9 included. Only an episode
    // row then wraps it in a second object.
    auto pod = station(c.subdomain, "Name", c.kind != TNRSharing::kStation);
    auto object = c.kind == TNRSharing::kEpisode ? episode(pod, c.episodeId, "T") : pod;
    const std::string brand = "https://www.tunora.de/";
    const auto link = TNRSharing::shareLink(*object, c.kind, brand, c.seo);
    ASSERT_TRUE(link) << c.expected;
    std::string expected = c.expected;
    if (expected[0] == 'B') expected = brand + expected.substr(1);
    if (expected[0] == 'G') expected = TNRSharing::podcastWebBase() + expected.substr(1);
    EXPECT_EQ(link->absoluteString(), expected);
}

// "/", "?" and "#" inside an id must be escaped, or they would split the path, start a query or
// start a fragment. Non-ASCII letters are escaped byte by byte from UTF-8, so "é" gives %C3%A9.
// With the flag off an episode keeps its full id after the subdomain; with it on the prefix goes
// and the locale is added. Kind 9 gets the podcast form.
INSTANTIATE_TEST_SUITE_P(
    Table, SharingLinks,
    ::testing::Values(
        SharingLinkCase{1, "abc", "", false, "Bs/abc"},
        SharingLinkCase{1, "abc", "", true, "Bs/abc"},  // a station keeps its link under the flag
        SharingLinkCase{1, "radio eins", "", false, "Bs/radio%20eins"},
        SharingLinkCase{1, "café-fm", "", false, "Bs/caf%C3%A9-fm"},
        SharingLinkCase{1, "a/b?c#d", "", false, "Bs/a%2Fb%3Fc%23d"},
        SharingLinkCase{2, "pod", "", false, "Gp/pod"},
        SharingLinkCase{2, "pod", "", true, "Gshare/podcast/pod?loc=de_AT"},
        SharingLinkCase{2, "mein pod", "", true, "Gshare/podcast/mein%20pod?loc=de_AT"},
        SharingLinkCase{3, "abc", "abc_ep1", false, "Gp/abc/abc_ep1"},
        SharingLinkCase{3, "abc", "abc_ep1", true, "Gshare/podcast/abc/ep1?loc=de_AT"},
        // Only the leading "subdomain_" goes.
        SharingLinkCase{3, "abc", "abc_abc_live", true, "Gshare/podcast/abc/abc_live?loc=de_AT"},
        SharingLinkCase{3, "abc", "xyz_abc_1", true, "Gshare/podcast/abc/xyz_abc_1?loc=de_AT"},
        SharingLinkCase{3, "abc", "abc_folge ö", false, "Gp/abc/abc_folge%20%C3%B6"},
        SharingLinkCase{3, "abc", "abc_folge ö", true,
                        "Gshare/podcast/abc/folge%20%C3%B6?loc=de_AT"},
        SharingLinkCase{9, "odd", "", false, "Gp/odd"}));

TEST_F(Sharing, SlugStripsOnlyTheLeadingPodcastPrefix) {
    EXPECT_EQ(TNRSharing::slug("abc_ep1", "abc"), "ep1");
    EXPECT_EQ(TNRSharing::slug("abc_abc_live", "abc"), "abc_live");
    // "abcd_ep1" starts with "abc", but the next character is not the underscore, so it stays
    // whole. Comparing the subdomain alone would cut it wrongly.
    EXPECT_EQ(TNRSharing::slug("abcd_ep1", "abc"), "abcd_ep1");
    EXPECT_EQ(TNRSharing::slug("ep1", ""), "ep1");
}

TEST_F(Sharing, AStationWithABigLogoSharesTextLinkAndAScaledLogo) {
    auto s = station("radio eins", "Radio Eins", false);
    // Wider than the 300 point limit and not square, so the checks below can tell scaling from
    // cropping or stretching: 600 / 400 is 1.5.
    auto big = std::make_shared<ui::Image>(600, 400);
    s->setValueForKey("logo300x300Data", foundation::Value(big->pngData().value()));
    auto anchor = ui::View::create({10, 20, 40, 30});
    delegate->sharePlayable(s, TNRSharing::kStation, anchor);
    settle();
    auto* shown = sheet();
    ASSERT_TRUE(shown);
    const auto& items = shown->activityItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, ui::ActivityItem::Kind::Text);
    EXPECT_EQ(items[0].text, "Hör Radio Eins auf Tunora Vantra");
    ASSERT_EQ(items[1].kind, ui::ActivityItem::Kind::URL);
    EXPECT_EQ(items[1].url->absoluteString(), delegate->baseWebURL() + "s/radio%20eins");
    ASSERT_EQ(items[2].kind, ui::ActivityItem::Kind::Image);
    auto logo = ui::Image::decode(items[2].imageData);
    ASSERT_TRUE(logo);
    // 300 points at the screen's scale.
    EXPECT_LE(logo.value()->pixelWidth(), 300.0 * ui::Screen::mainScreen().scale());
    // The tolerance leaves room for rounding to whole pixels; 300 by 200 would give exactly 1.5.
    EXPECT_NEAR(logo.value()->size().width / logo.value()->size().height, 1.5, 0.02);
    std::lock_guard lock(events->mutex);
    ASSERT_EQ(events->shares.size(), 1u);
    EXPECT_EQ(events->shares[0]["stream_id"].stringValue(), "radio eins");
    // The sheet is held by a plain pointer, so it is cancelled only after the last check that
    // reads from it.
    shown->cancel();
}

// With no logo data stored, the image item is left out altogether, so the list ends after the
// link.
TEST_F(Sharing, AStationWithoutLogoSharesTextAndLinkOnly) {
    auto s = station("abc", "ABC Radio", false);
    delegate->sharePlayable(s, TNRSharing::kStation, nullptr);
    settle();
    ASSERT_TRUE(sheet());
    const auto& items = sheet()->activityItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].url->absoluteString(), delegate->baseWebURL() + "s/abc");
    sheet()->cancel();
}

// The link and the event treat the id differently: the link drops "pödcast_" and escapes the rest
// to "folge%201", while stream_id reports the stored id unchanged and unescaped.
TEST_F(Sharing, AnEpisodeNamesItsTitleAndPodcastAndReportsItsId) {
    auto pod = station("pödcast", "Pod Café", true);
    auto e = episode(pod, "pödcast_folge 1", "Folge 1");
    setSeo(true);
    delegate->sharePlayable(e, TNRSharing::kEpisode, nullptr);
    settle();
    ASSERT_TRUE(sheet());
    const auto& items = sheet()->activityItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Hör „Folge 1“ von Pod Café auf Tunora Vantra");
    EXPECT_EQ(items[1].url->absoluteString(),
              TNRSharing::podcastWebBase() + "share/podcast/p%C3%B6dcast/folge%201?loc=de_AT");
    std::lock_guard lock(events->mutex);
    ASSERT_EQ(events->shares.size(), 1u);
    EXPECT_EQ(events->shares[0]["stream_id"].stringValue(), "pödcast_folge 1");
    sheet()->cancel();
}

TEST_F(Sharing, ANamelessPodcastSharesItsLinkWithoutText) {
    auto pod = station("pod", "", true);
    delegate->sharePlayable(pod, TNRSharing::kPodcast, nullptr);
    settle();
    ASSERT_TRUE(sheet());
    const auto& items = sheet()->activityItems();
    // The text item is missing, not blank, which moves the link up to index 0.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, ui::ActivityItem::Kind::URL);
    sheet()->cancel();
}

TEST_F(Sharing, TheProviderHandsOutTheSubjectAndAThumbnailOfTheSuggestedHeight) {
    auto provider =
        TNRSharingActivityProvider::initWithImage(std::make_shared<ui::Image>(500, 500));
    provider.setPlayableName("Radio Eins");
    EXPECT_EQ(provider.subjectForActivityType(ui::ActivityType::Mail), "Radio Eins");
    EXPECT_EQ(provider.placeholderItem(), "");
    auto thumb = provider.thumbnailImageForActivityType(ui::ActivityType::Mail, {40, 40});
    ASSERT_TRUE(thumb);
    // The suggested size is multiplied by the screen's scale: a height of 40 gives 80 at scale 2.
    EXPECT_NEAR(thumb->size().height, 40 * ui::Screen::mainScreen().scale(), 0.5);
    // A provider made from a string has no image to scale down, so it offers no thumbnail.
    EXPECT_FALSE(TNRSharingActivityProvider::initWithString("x").thumbnailImageForActivityType(
        ui::ActivityType::Mail, {40, 40}));
    // A URL provider wins over nothing; a provider without its item hands out nothing.
    EXPECT_FALSE(TNRSharingActivityProvider::initWithURL(std::nullopt)
                     .itemForActivityType(ui::ActivityType::Open));
}

}  // namespace
}  // namespace tunora::shelltest
