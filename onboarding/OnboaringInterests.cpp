/*
 * Lets the user pick interests from three embedded chip lists and keeps the choice as rows of the
 * configured interestTags. prepareForSegue() fills each list with the tags of one cluster and
 * makes this page its selection delegate. A selection or deselection changes selectedTagRows_,
 * which all three lists share, and changed() then updates the progress picture, posts the count
 * and passes the rows to the configuration. Because rows refer to the whole tag list and not to
 * one group, the limit applies across the groups.
 */
#include "onboarding/OnboaringInterests.h"

#include "foundation/NotificationCenter.h"
#include "onboarding/LeftAlignedCollectionViewFlowLayout.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingContainer.h"
#include "onboarding/OnboardingText.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "toolkit/DynamicTypeLabel.h"
#include "toolkit/ResizingCollectionView.h"
#include "ui/Button.h"
#include "ui/CollectionView.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NotificationFeedbackGenerator.h"
#include "ui/StoryboardSegue.h"

namespace tunora {

namespace {

// The length check has to come first: for a shorter text the unsigned subtraction would wrap
// around.
bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The keys are for the "Onboarding" translation table. The empty result after the switch covers
// only values outside the three clusters.
const char* clusterTitleKey(OnboardingInterestsCluster cluster) {
    switch (cluster) {
        case OnboardingInterestsCluster::music:
            return "Music topics";
        case OnboardingInterestsCluster::entertainment:
            return "Entertainment & culture topics";
        case OnboardingInterestsCluster::knowledge:
            return "Knowledge & more topics";
    }
    return "";
}

}  // namespace

OnboaringInterests::OnboaringInterests() = default;

OnboaringInterests::~OnboaringInterests() = default;

void OnboaringInterests::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto& c = OnboardingConfig::shared();
    if (auto l = headlineLabel.lock())
        l->setText(onboarding_text::configuredOr(c.interestScreenHeadline, "Welcome on board"));
    if (auto l = descriptionLabel.lock())
        l->setText(onboarding_text::configuredOr(c.interestScreenDescription,
                                                 "What are you interested in?"));
    // Besides setting the first picture, this posts a count of 0, so observers start from the
    // empty state.
    updateProgress(0);
}

// The count is part of the picture's name: two interests give "Welcome_bg_2". The notification is
// posted even when the image view is gone.
void OnboaringInterests::updateProgress(long count) {
    if (auto imageView = progressImageView.lock()) {
        auto image = ui::Image::named("Welcome_bg_" + std::to_string(count));
        ui::View::transitionWithView(*imageView, 0.75, ui::AnimationOptionTransitionCrossDissolve,
                                     [imageView, image] { imageView->setImage(image); });
    }
    foundation::NotificationCenter::defaultCenter().post(
        OnboardingContainer::kProgressNotification, nullptr,
        foundation::Value::dictionary({{OnboardingContainer::kInterestStepKey, count}}));
}

// An identifier with neither of the two endings counts as knowledge, so a new group needs its own
// test here.
OnboardingInterestsCluster OnboaringInterests::clusterForSegue(const std::string& identifier) {
    if (endsWith(identifier, "music")) return OnboardingInterestsCluster::music;
    if (endsWith(identifier, "entertainment")) return OnboardingInterestsCluster::entertainment;
    return OnboardingInterestsCluster::knowledge;
}

// Returns, for each tag of the cluster in list order, the row that stands for it. If tags 0 and 2
// share an id, tag 2 is reported as row 0, even when the two are in different clusters. Choosing
// both therefore counts as one interest.
std::vector<long> OnboaringInterests::rowsForCluster(OnboardingInterestsCluster cluster) {
    const auto& tags = OnboardingConfig::shared().interestTags;
    std::vector<long> rows;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].cluster != cluster) continue;
        long row = static_cast<long>(i);
        // Tags that share an id are one interest; a tag without id is its own.
        if (tags[i].id && !tags[i].id->empty())
            for (std::size_t j = 0; j < i; ++j)
                if (tags[j].id == tags[i].id) {
                    row = static_cast<long>(j);
                    break;
                }
        rows.push_back(row);
    }
    return rows;
}

void OnboaringInterests::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    auto chips = std::dynamic_pointer_cast<SearchSuggestionVC>(segue.destinationViewController());
    if (!chips) return;
    const std::string& identifier = segue.identifier();
    // Tests whether the identifier starts with the prefix; segues to other destinations or with
    // other names are left alone.
    if (identifier.rfind(kSeguePrefix, 0) != 0) return;
    const OnboardingInterestsCluster cluster = clusterForSegue(identifier);
    auto& config = OnboardingConfig::shared();
    const OnboardingConfig::ScreenStruct* entry =
        config.onboardingStruct().screen(OnboardingScreenType::interests);

    chips->setSuggestionType(SearchSuggestionVC::Interests);
    chips->setIsSearchFilter(true);
    // The selection interface is a separate base of this page, so the pointer goes down to the
    // controller first and then across by a dynamic cast.
    chips->setInterestSelectionDelegate(std::dynamic_pointer_cast<InterestSelectionDelegate>(
        std::static_pointer_cast<ui::ViewController>(shared_from_this())));
    chips->xButton()->setHidden(true);
    auto& collection = *chips->collectionView();
    collection.setShowsHorizontalScrollIndicator(false);
    collection.setShowsVerticalScrollIndicator(false);
    auto layout = std::make_shared<LeftAlignedHorizontalCollectionViewFlowLayout>();
    layout->setMinimumInteritemSpacing(16);
    collection.setCollectionViewLayout(layout);

    // Chips and a title only while the remote value holds an interests screen.
    if (config.screenConfigForScreenName("interests").isNull()) return;
    // Names, ids and original rows are parallel lists: entry n of each describes the same chip.
    // rowsForCluster() uses the same filter and order, so a change to one must be made in the
    // other. A tag without id adds a null to keep the positions aligned.
    std::vector<std::string> names;
    std::vector<foundation::Value> ids;
    for (const auto& tag : config.interestTags) {
        if (tag.cluster != cluster) continue;
        names.push_back(tag.name);
        ids.push_back(tag.id ? foundation::Value(*tag.id) : foundation::Value::jsonNull());
    }
    chips->setupWithSuggestions(names);
    chips->setupWithSuggestionIds(std::move(ids));
    chips->setupWithOriginalRows(rowsForCluster(cluster));

    // "Category" stays only when the screen entry or its list of cluster names is absent. With a
    // list, the cluster's numeric value is the index, so the names must follow the enum's order; a
    // list that is too short or an empty name leads to the translation.
    std::string title = "Category";
    if (entry && entry->tagClusterNames) {
        const auto index = static_cast<std::size_t>(cluster);
        const auto& titles = *entry->tagClusterNames;
        title = index < titles.size() ? titles[index] : std::string();
        if (title.empty()) title = onboarding_text::localized(clusterTitleKey(cluster));
    }
    chips->titleLabel()->setText(title);
}

// A row already chosen passes even at the limit. With a maximum of 3 and rows 0, 4 and 7 chosen,
// row 4 is allowed and row 9 refused. Nothing is stored here; the row is added in
// selectedInterestAtRow().
bool OnboaringInterests::shouldSelectItemAtRow(long row) {
    const bool allowed =
        selectedTagRows_.count(row) > 0 ||
        static_cast<long long>(selectedTagRows_.size()) < OnboardingConfig::shared().maxSelectCount;
    ui::NotificationFeedbackGenerator().notificationOccurred(
        allowed ? ui::NotificationFeedbackType::Success : ui::NotificationFeedbackType::Error);
    return allowed;
}

void OnboaringInterests::selectedInterestAtRow(long row) {
    selectedTagRows_.insert(row);
    changed();
}

// Removing a row that is not in the set leaves the choice as it is, but the count and rows are
// still sent out again.
void OnboaringInterests::unselectedInterestAtRow(long row) {
    selectedTagRows_.erase(row);
    changed();
}

// Both selection paths end here, so picture, notification and configuration reflect the same set.
// The whole set is passed on each time, not just the difference.
void OnboaringInterests::changed() {
    updateProgress(static_cast<long>(selectedTagRows_.size()));
    OnboardingConfig::shared().updateDiscoverListsWithSelectedTagRows(selectedTagRows_);
}

}  // namespace tunora
