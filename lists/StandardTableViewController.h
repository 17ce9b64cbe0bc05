/*
 * Declares a table screen with two modes, chosen by the module content type: 0 lists tags and 1
 * shows the library menu. The setters store their values and refresh nothing, so they belong
 * before the view loads. While active the controller observes list changes and rebuilds its
 * sections; while inactive it has no observers. Tapping a teaser's header creates another instance
 * of the same class for the full list.
 */
#pragma once
// The tags of one directory category (genres, topics, countries, languages, cities; podcast
// categories and languages) as a teaser under a header or as a full A-to-Z list with a
// section index, and the podcast library menu. A tag opens the station list of that tag.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "shell/TagListInput.h"
#include "ui/TableViewController.h"

namespace ui {
class ActivityIndicatorView;
class LayoutConstraint;
}  // namespace ui

namespace tunora {

class StationListHeaderCell;

class StandardTableViewController : public ui::TableViewController, public TagListInput {
public:
    using Ptr = std::shared_ptr<StandardTableViewController>;
    static constexpr const char* kStoryboard = "Modules";
    static constexpr const char* kScene = "StandardTableViewController";
    static constexpr double kNewFlagSeconds = 1209600;  // 14 days
    // Key of the date that starts the badge's time window; shouldShowNewLabelForUserPlaylist
    // writes it if none is stored.
    static constexpr const char* kNewFlagDateKey = "firstUserPlaylistNewFlagDate";

    StandardTableViewController();
    ~StandardTableViewController() override;
    const char* className() const override { return "StandardTableViewController"; }
    // Has to run before the first instantiate, which looks the scene up by kStoryboard and kScene.
    static void registerScenes();
    // The registered scene; null when not registered.
    static Ptr instantiate();

    // --- configuration ---
    unsigned long moduleContentType() const { return moduleContentType_; }
    void setModuleContentType(unsigned long type) override { moduleContentType_ = type; }
    const std::optional<std::string>& listName() const { return listName_; }
    void setListName(std::optional<std::string> name) override { listName_ = std::move(name); }
    const std::string& tagCategory() const { return tagCategory_; }
    void setTagCategory(std::string category) override { tagCategory_ = std::move(category); }
    const std::string& tagType() const { return tagType_; }
    void setTagType(std::string type) override { tagType_ = std::move(type); }
    bool tagIsPodcast() const { return tagIsPodcast_; }
    void setTagIsPodcast(bool podcast) override { tagIsPodcast_ = podcast; }
    bool shouldGroupAlphabetically() const { return group_; }
    void setShouldGroupAlphabetically(bool group) override { group_ = group; }
    bool isLongVersion() const { return isLongVersion_; }
    void setIsLongVersion(bool longVersion) override { isLongVersion_ = longVersion; }
    const std::optional<std::string>& systemNameForAutoShow() const { return autoShow_; }
    // Used up once: viewDidAppear clears the value before it opens the tag, so the getter returns
    // nothing afterwards. It is left in place when the content type is not 0.
    void setSystemNameForAutoShow(std::optional<std::string> name) override {
        autoShow_ = std::move(name);
    }
    unsigned long fetchLimit() const { return fetchLimit_; }
    // 0 means no limit. A grouped list is cut after sorting, an ungrouped one when its rows are
    // counted.
    void setFetchLimit(unsigned long limit) { fetchLimit_ = limit; }
    const std::optional<std::string>& systemName() const { return systemName_; }
    // Names this module when taps are logged; it is not the system name of a tag.
    void setSystemName(std::optional<std::string> name) { systemName_ = std::move(name); }
    const std::optional<std::string>& analyticsModule() const { return analyticsModule_; }
    void setAnalyticsModule(std::optional<std::string> m) { analyticsModule_ = std::move(m); }
    bool isPartOfSegmentedController() const { return partOfSegmented_; }
    // When true, appearing and disappearing no longer start or stop the observers, and
    // activateController and deactivateController have to be called explicitly.
    void setIsPartOfSegmentedController(bool v) { partOfSegmented_ = v; }

    // --- state ---
    const foundation::Value& tagList() const { return tagList_; }
    const std::vector<std::vector<foundation::Value>>& tagSections() const { return sections_; }
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    ui::ActivityIndicatorView* activityIndicator() const { return spinner_.get(); }
    // Needs no flag of its own, since activateController registers at least two observers in
    // either mode and deactivateController clears them.
    bool isActive() const { return !observers_.empty(); }

    void activateController();
    void deactivateController();
    void setupForTagList();
    // Not a pure query: it may store the current date in the user defaults.
    bool shouldShowNewLabelForUserPlaylist();
    void handleHeaderTap();

    // Table data source and delegate.
    long numberOfSectionsInTableView(ui::TableView&) override;
    long numberOfRowsInSection(ui::TableView&, long section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, long section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    long sectionForSectionIndexTitle(ui::TableView&, const std::string&, long index) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForHeaderInSection(ui::TableView&, long section) override;
    ui::View::Ptr viewForHeaderInSection(ui::TableView&, long section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    void openTag(const foundation::Value& tag, std::optional<std::string> name,
                 std::string systemName);

    unsigned long moduleContentType_ = 0, fetchLimit_ = 0;
    std::optional<std::string> listName_, autoShow_, systemName_, analyticsModule_;
    std::string tagCategory_, tagType_;
    bool tagIsPodcast_ = false, group_ = false, isLongVersion_ = false, partOfSegmented_ = false;
    foundation::Value tagList_;
    // When grouping, entry i here belongs to entry i of indexTitles_. Ungrouped there is at most
    // one section and no index title.
    std::vector<std::vector<foundation::Value>> sections_;
    std::vector<std::string> indexTitles_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    std::shared_ptr<StationListHeaderCell> headerCell_;
    std::shared_ptr<ui::LayoutConstraint> containerViewHeightConstraint_;
    // Owns nothing; it is handed to holdContainerHeight along with the constraint above.
    ui::View* constrainedSuperview_ = nullptr;
    // Expires with the controller. Callbacks may hold weak copies only, because a strong one would
    // outlive the reset in the destructor and make their expiry checks pass.
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>(0);
};

}  // namespace tunora
