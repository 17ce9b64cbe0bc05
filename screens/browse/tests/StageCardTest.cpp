// The stage card of the podcast and ad-free teasers, filled from teaser items: chips, texts,
// button, logo (stored sizes in order, else the default and one logo request), background.
#include "../../../toolkit/tests/SnapshotCompare.h"
#include "BrowseTestSupport.h"
#include "screens/browse/OnboardingCell.h"
#include "screens/browse/PodcastTeaserCards.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIImageRadio.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/StackView.h"
#include "ui/TextView.h"
#include "ui/VisualEffectView.h"

namespace tunora::browsetest {
namespace {

using foundation::Value;

// Stands in for the network: a request for logos is written down and not answered, so a card
// without a stored logo keeps showing the default one.
class LogoRecordingAPI : public testing::FakeRestAPI {
public:
    void fetchMissingImages(const foundation::Array& images, std::string_view, bool,
                            std::string_view subdomain) override {
        logoRequests.emplace_back(std::string(subdomain), images.size());
    }
    // The subdomain asked for and the number of images in that request, in the order the requests
    // came.
    std::vector<std::pair<std::string, std::size_t>> logoRequests;
};

// Makes a plain square picture as PNG data. The side serves as its mark: tests give each stored
// picture a different width and read the width back to learn which one a card shows.
Value png(int side, int shade) {
    return Value(UIImageRadio::tnr_imageWithColor(ui::Color::rgb255(shade, 80, 160),
                                                  {double(side), double(side)})
                     ->pngData()
                     .value());
}

// Places real cells in the window and fills them through configureStageCell, from teaser items and
// stations the tests put in the store. A test saves its stations first and then calls card(),
// which returns after the layout has settled, so frames and images can be read straight away.
class StageCardTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        logos = std::make_shared<LogoRecordingAPI>();
        useClient(logos);
        // The setting is shared by the whole process, so it is put to a known value before each
        // test and again afterwards.
        ui::VisualEffectView::setReduceTransparencyEnabled(false);
    }
    void TearDown() override {
        ui::VisualEffectView::setReduceTransparencyEnabled(false);
        BrowseTest::TearDown();
    }
    // The defaults make a podcast card that is the one card in view. `adfreeRadios` matters for
    // ad-free cards, and `visible` is the number of cards in view, which decides whether the
    // corners are rounded.
    std::shared_ptr<OnboardingCell> card(const Value& item, bool adfree = false,
                                         const Value& adfreeRadios = {}, long visible = 1) {
        auto cell = std::make_shared<OnboardingCell>(ui::Rect{0, 0, 375, 164});
        // The cell goes into the view tree before it is filled, so the settling below lays it out
        // as on screen.
        root->view()->addSubview(cell);
        PodcastTeaserCards::configureStageCell(*cell, item, adfree, adfreeRadios, visible);
        settle();
        return cell;
    }
    store::ManagedObjectPtr stored(const std::string& id) {
        return em->stationWithPredicate(
            store::Predicate::predicateWithFormat("subdomain == %@", {Value(id)}), main);
    }
    std::shared_ptr<LogoRecordingAPI> logos;
};

TEST_F(StageCardTest, LogoComesFromTheSmallestStoredSizeElseTheDefaultWithOneRequest) {
    // The sides 20, 35 and 60 stand for the stored sizes 100, 175 and 300 and are small just to be
    // told apart. A `shownSide` of 0 means the default logo is expected.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> stored;  // key, pixel side
        int shownSide;                                    // 0: the default logo
    } cases[] = {
        {"all three: 100",
         {{"logo100x100Data", 20}, {"logo175x175Data", 35}, {"logo300x300Data", 60}},
         20},
        {"175 and 300: 175", {{"logo175x175Data", 35}, {"logo300x300Data", 60}}, 35},
        {"300 only", {{"logo300x300Data", 60}}, 60},
        {"none: the default", {}, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new identity per case, so no logo data stored for an earlier one can be found.
        const std::string id = "pod-" + std::to_string(n++);
        // The station has a logo address in each case, the one without stored data included, so
        // there is something to ask for there.
        auto s = insert(main, "Station",
                        {{"subdomain", Value(id)},
                         {"isPodcastStation", Value(true)},
                         {"logo100x100", Value("http://127.0.0.1:1/" + id + ".png")}});
        // The shade is worked out from left to right, so it stays below 255: side 20 gives 800 %
        // 255 = 35, side 35 gives 125 and side 60 gives 105.
        for (const auto& [key, side] : c.stored) s->setValueForKey(key, png(side, 40 * side % 255));
        ASSERT_TRUE(main->save().ok());
        // Cleared right before the card is made, so the requests counted below come from filling
        // this card.
        logos->logoRequests.clear();
        auto cell = card(Value::dictionary({{"playableId", Value(id)}, {"headline", Value("H")}}));
        auto image = cell->podcastImageView().image();
        ASSERT_TRUE(image);
        if (c.shownSide) {
            EXPECT_EQ(image->pixelWidth(), c.shownSide);
            // A stored logo of any of the three sizes is enough; the larger ones are not fetched
            // to complete the set.
            EXPECT_TRUE(logos->logoRequests.empty());
        } else {
            EXPECT_EQ(image->pixelWidth(),
                      ui::Image::named("default_station_logo_100")->pixelWidth());
            // Exactly one request, carrying the podcast's own subdomain, even though the card
            // shows the logo in two places.
            ASSERT_EQ(logos->logoRequests.size(), 1u);
            EXPECT_EQ(logos->logoRequests[0].first, id);
        }
        EXPECT_EQ(cell->podcastImageView().layer()->cornerRadius(), 4);
        // The podcast card shows the logo as its blurred background too.
        EXPECT_EQ(cell->bgLogoIV().image(), image);
    }
}

TEST_F(StageCardTest, ChipsHideWhenEmpty) {
    // An empty text is what hides a chip here: both keys are present in each item.
    struct Case {
        const char *first, *second;
        bool firstShown, secondShown;
    } cases[] = {{"", "True crime", false, true},
                 {"News", "", true, false},
                 {"News", "Politics", true, true},
                 {"", "", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "/" + c.second);
        auto cell = card(Value::dictionary({{"playableId", Value("pod-chips")},
                                            {"category", Value(c.first)},
                                            {"category-2", Value(c.second)}}));
        // The first chip is hidden through its container, the second by itself, so the two are
        // asked in different ways.
        EXPECT_EQ(!cell->categoryContainerView().isHidden(), c.firstShown);
        EXPECT_EQ(!cell->categoryTextViewTwo().isHidden(), c.secondShown);
        if (c.secondShown) {
            auto& chip = cell->categoryTextViewTwo();
            EXPECT_EQ(chip.text(), c.second);
            EXPECT_EQ(chip.textContainerInset().left, 10);
            EXPECT_EQ(chip.textContainerInset().top, 2);
            EXPECT_EQ(chip.textContainer().maximumNumberOfLines, 1);
            EXPECT_TRUE(chip.clipsToBounds());
            // With the first chip hidden the second must move up to the leading edge. Hiding the
            // first without closing its gap would leave the second further in than 20 points.
            if (!c.firstShown)
                EXPECT_LT(chip.frame().minX(), 20) << "the second chip takes the first one's place";
        }
    }
}

TEST_F(StageCardTest, AdfreeCardShowsTheStationsNameAndItsOwnBackground) {
    // The background is 80 pixels wide and the logo 20, so the width checked below tells which of
    // the two the card took.
    auto s = insert(main, "Station",
                    {{"subdomain", Value("vantra-rock")},
                     {"logoBackgroundData", png(80, 200)},
                     {"logo100x100Data", png(20, 10)}});
    ASSERT_TRUE(main->save().ok());
    // An ad-free item is identified by "id", where a podcast item has "playableId". It carries a
    // name and a headline, to show that the name wins, and its button text comes from the separate
    // `adfreeRadios` value.
    auto cell = card(Value::dictionary({{"id", Value("vantra-rock")},
                                        {"name", Value("Vantra Rock")},
                                        {"headline", Value("Not this")},
                                        {"description", Value("Rock without ads")}}),
                     true, Value::dictionary({{"buttonLabel", Value("Listen now")}}), 2);
    EXPECT_EQ(cell->headlineLabel().text(), "Vantra Rock");
    EXPECT_EQ(cell->textLabel().text(), "Rock without ads");
    ASSERT_TRUE(cell->actionButton().currentAttributedTitle());
    EXPECT_EQ(cell->actionButton().currentAttributedTitle()->string(), "Listen now");
    EXPECT_EQ(cell->actionButton().layer()->cornerRadius(), 4);
    ASSERT_TRUE(cell->bgLogoIV().image());
    EXPECT_EQ(cell->bgLogoIV().image()->pixelWidth(), 80);
    // The station brings a background picture of its own, so the blur layer is taken out of the
    // view tree and not merely hidden.
    EXPECT_EQ(cell->bgLogoBlurContainer()->superview(), nullptr);
    EXPECT_EQ(cell->layer()->cornerRadius(), 4) << "two cards in view";
    EXPECT_EQ(cell->podcastId(), "vantra-rock");
}

TEST_F(StageCardTest, PodcastStageIsBlurredOrDarkenedWithReduceTransparency) {
    for (bool reduce : {false, true}) {
        // Set before the card is made, because the choice between blurring and darkening is
        // checked right after the card is filled.
        ui::VisualEffectView::setReduceTransparencyEnabled(reduce);
        auto cell = card(Value::dictionary(
            {{"playableId", Value("pod-stage")}, {"linkLabel", Value("Listen")}}));
        const auto& layers = cell->bgLogoBlurContainer()->subviews();
        // One layer exactly: blur and darkening replace each other and are not stacked.
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0]->accessibilityIdentifier(),
                  reduce ? "OnboardingCell.darkenView" : "OnboardingCell.blurEffectView");
        EXPECT_EQ(layers[0]->frame(), cell->bgLogoBlurContainer()->bounds()) << "edge to edge";
        EXPECT_EQ(cell->layer()->cornerRadius(), 0) << "one card in view";
        // A podcast store object was made for the item.
        auto podcast = stored("pod-stage");
        ASSERT_TRUE(podcast);
    }
}

TEST_F(StageCardTest, BadItemsShowAnEmptyCardAndMakeNoStoreObject) {
    // Two kinds of bad item: a value that is no dictionary, and a dictionary whose identity and
    // headline are numbers. The number 42 is not turned into the text "42" but treated as no
    // identity.
    for (const Value& item : {Value("just text"), Value::dictionary({{"playableId", Value(42)},
                                                                     {"headline", Value(7)}})}) {
        auto cell = card(item);
        EXPECT_EQ(cell->headlineLabel().text(), "");
        EXPECT_EQ(cell->podcastId(), "");
        EXPECT_TRUE(cell->podcastImageView().image()) << "the default logo";
    }
    // An empty predicate matches every station, and this test inserts none, so a single object
    // made for a bad item would show up.
    EXPECT_TRUE(em->itemsForEntity("Station", store::Predicate(), main).empty());
    EXPECT_TRUE(loggedLine("Teaser: item without an identity"));
}

// Blurred podcast card, the same with Reduce Transparency, an ad-free card; light and dark.
class StageCardLooks : public StageCardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StageCardLooks, BlurredDarkenedAndAdfree) {
    // Set before the cards are made, so their colours are chosen in the style under test from the
    // start.
    window->setOverrideUserInterfaceStyle(GetParam() ? ui::UserInterfaceStyle::Dark
                                                     : ui::UserInterfaceStyle::Light);
    root->view()->setBackgroundColor(ui::Color::systemBackground());
    insert(main, "Station",
           {{"subdomain", Value("pod-look")},
            {"isPodcastStation", Value(true)},
            {"logo300x300Data", png(60, 220)}});
    insert(main, "Station",
           {{"subdomain", Value("ad-look")},
            {"logoBackgroundData", png(90, 30)},
            {"logo100x100Data", png(30, 120)}});
    ASSERT_TRUE(main->save().ok());
    const Value podcast = Value::dictionary(
        {{"playableId", Value("pod-look")},
         {"category", Value("True crime")},
         {"category-2", Value("New")},
         {"headline", Value("The night shift")},
         {"text", Value("Six cases from the harbour city, told by the people who solved them.")},
         {"linkLabel", Value("Listen now")}});
    // The cards are 164 high and 174 apart, which puts them at 10, 184 and 358 with a gap of 10
    // between them.
    double y = 10;
    for (int i = 0; i < 3; ++i) {
        // Just the middle card is made with Reduce Transparency on. It is switched for each round
        // before card() runs, which gives blurred, darkened and ad-free from top to bottom.
        ui::VisualEffectView::setReduceTransparencyEnabled(i == 1);
        auto cell = i < 2 ? card(podcast)
                          : card(Value::dictionary(
                                     {{"id", Value("ad-look")},
                                      {"name", Value("Vantra Rock")},
                                      {"category", Value("Ad-free")},
                                      {"description", Value("Rock around the clock, no breaks.")}}),
                                 true, Value::dictionary({{"buttonLabel", Value("Play")}}));
        // card() places each cell at the top left, so it is moved to its own row afterwards;
        // without this the three would cover one another.
        cell->setFrame({0, y, 375, 164});
        y += 174;
    }
    settle();
    // The whole window is compared with a stored picture, one for each style, so a wanted change
    // of the card's look needs both pictures renewed.
    testing::expectMatchesReference(*ui::Renderer::snapshot(*window, 1),
                                    std::string("stage_cards") + (GetParam() ? "_dark" : "_light"));
}

// The parameter says whether the dark style is used; the function turns it into a readable test
// name, and false gives "Light".
INSTANTIATE_TEST_SUITE_P(Appearance, StageCardLooks, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

// An item with only its identity: the card shows the stored podcast's name and description
// and a button with a title; the item's own texts win where it has them.
TEST_F(StageCardTest, MissingTextsFallBackToTheStoredPodcastAndTheButtonKeepsATitle) {
    insert(main, "Station",
           {{"subdomain", Value("pod-plain")},
            {"isPodcastStation", Value(true)},
            {"name", Value("Plain Talk")},
            {"descriptionText", Value("Talk, plainly.")}});
    ASSERT_TRUE(main->save().ok());
    // The item has an identity and nothing else, so each text on this card has to come from the
    // stored podcast or a default.
    auto bare = card(Value::dictionary({{"playableId", Value("pod-plain")}}));
    EXPECT_EQ(bare->headlineLabel().text(), "Plain Talk");
    EXPECT_EQ(bare->textLabel().text(), "Talk, plainly.");
    ASSERT_TRUE(bare->actionButton().currentAttributedTitle());
    // The fallback's wording is left open; what counts is that the button does not end up blank.
    EXPECT_FALSE(bare->actionButton().currentAttributedTitle()->string().empty());
    // The same stored podcast again, now with texts in the item, so a difference between the two
    // cards can come just from the item.
    auto full = card(Value::dictionary({{"playableId", Value("pod-plain")},
                                        {"headline", Value("Own")},
                                        {"text", Value("Own text")},
                                        {"linkLabel", Value("Go")}}));
    EXPECT_EQ(full->headlineLabel().text(), "Own");
    EXPECT_EQ(full->textLabel().text(), "Own text");
    EXPECT_EQ(full->actionButton().currentAttributedTitle()->string(), "Go");
}

}  // namespace
}  // namespace tunora::browsetest
