#pragma once
// All episodes of one podcast, newest first, read straight from the store: a row expands
// its description, plays or pauses the episode and starts its download. The opener hands
// over the context to read from and the podcast's subdomain before the view loads.
#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "measurement/ModuleTracker.h"
#include "store/FetchedResultsControllerDelegate.h"
#include "ui/TableViewController.h"

namespace store {
class FetchedResultsController;
class ManagedObject;
class ManagedObjectContext;
}  // namespace store

namespace tunora {

class PodcastEpisodeTableViewCell;

class PodcastEpisodesTableViewController : public ui::TableViewController,
                                           public store::FetchedResultsControllerDelegate,
                                           public ModuleTracker {
public:
    using Ptr = std::shared_ptr<PodcastEpisodesTableViewController>;
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    PodcastEpisodesTableViewController();
    ~PodcastEpisodesTableViewController() override;
    const char* className() const override { return "PodcastEpisodesTableViewController"; }

    // --- inputs (before the view loads) ---
    const std::shared_ptr<store::ManagedObjectContext>& managedObjectContext() const {
        return context_;
    }
    void setManagedObjectContext(std::shared_ptr<store::ManagedObjectContext> context) {
        context_ = std::move(context);
    }
    const std::string& podcastStationSubdomain() const { return subdomain_; }
    void setPodcastStationSubdomain(std::string subdomain) { subdomain_ = std::move(subdomain); }

    // Built and fetched on first use; null without a context (the table stays empty).
    store::FetchedResultsController* fetchedResultsController();
    bool observesSaves() const { return bool(didSaveObserver_); }
    bool observesPlayStatus() const { return bool(playStatusObserver_); }
    // Reloads of the table (tests and the frame benchmark read it).
    std::size_t reloadCount() const { return reloadCount_; }

    // --- the cell's button actions ---
    void playButtonTouched(ui::View& sender);
    void downloadButtonTouched(ui::View& sender);
    // The row's episode of a button inside a cell of this table; null elsewhere.
    ObjectPtr episodeMOForButton(ui::View& button);

    // The details text of a row: the day, the duration when known, then the description;
    // the part before the description is `prefixLength` bytes long.
    struct Details {
        std::string text;
        std::size_t prefixLength = 0;
    };
    static Details detailsForEpisode(const ObjectPtr& episode);

    // --- table ---
    long numberOfSectionsInTableView(ui::TableView&) override;
    long numberOfRowsInSection(ui::TableView&, long section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double estimatedHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didDeselectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void controllerDidChangeContent(store::FetchedResultsController&) override;

    // --- module facts for the measurement hub ---
    long long moduleListType() const override { return 0; }
    long long moduleContentType() const override { return 3; }
    bool isLongVersion() const override { return true; }
    std::optional<std::string> systemName() const override { return std::nullopt; }
    std::optional<std::string> analyticsModule() const override { return std::nullopt; }
    ui::ViewController* moduleViewController() const override {
        return const_cast<PodcastEpisodesTableViewController*>(this);
    }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void reloadTable();
    void configurePlayButton(PodcastEpisodeTableViewCell& cell, long long status);
    void setRowExpanded(const ui::IndexPath& ip, std::optional<bool> expanded);
    ObjectPtr episodeAt(const ui::IndexPath& ip) const;

    std::shared_ptr<store::ManagedObjectContext> context_;
    std::string subdomain_;
    std::unique_ptr<store::FetchedResultsController> fetchedResultsController_;
    foundation::NotificationCenter::ObserverToken didSaveObserver_;
    foundation::NotificationCenter::ObserverToken playStatusObserver_;
    std::optional<ui::IndexPath> selectedRow_;
    std::size_t reloadCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tunora
