#pragma once
// The songs a station has played, in the order of its playlist: 3 rows on the station page,
// up to 50 in the long list its "show all" opens. A row's song leads to the music store.
#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewController.h"

namespace store {
class ManagedObject;
}
namespace ui {
class Button;
class Image;
class View;
}  // namespace ui

namespace tunora {

class DynamicTypeLabel;

class SongTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "SongCell";
    explicit SongTableViewCell(const std::string& identifier);
    const char* className() const override { return "SongTableViewCell"; }
    DynamicTypeLabel& titleLabel() const { return *titleLabel_; }
    DynamicTypeLabel& artistLabel() const { return *artistLabel_; }
    ui::Button& iTunesSongButton() const { return *iTunesSongButton_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<DynamicTypeLabel> titleLabel_, artistLabel_;
    std::shared_ptr<ui::Button> iTunesSongButton_;
};

class SongTableViewController : public ui::TableViewController {
public:
    using Ptr = std::shared_ptr<SongTableViewController>;
    static constexpr const char* kStoryboard = "Radio";
    static constexpr const char* kScene = "SongTableViewController";
    static constexpr unsigned long kEmbeddedLimit = 3;
    static constexpr unsigned long kLongLimit = 50;
    static constexpr double kHeaderHeight = 45;

    SongTableViewController();
    ~SongTableViewController() override;
    const char* className() const override { return "SongTableViewController"; }

    void setStationMO(std::shared_ptr<store::ManagedObject> station) {
        stationMO_ = std::move(station);
    }
    const std::shared_ptr<store::ManagedObject>& stationMO() const { return stationMO_; }
    void setFetchLimit(unsigned long limit) { fetchLimit_ = limit; }
    unsigned long fetchLimit() const { return fetchLimit_; }
    void setListName(std::optional<std::string> name) { listName_ = std::move(name); }
    void setIsLongVersion(bool v) { isLongVersion_ = v; }
    bool isLongVersion() const { return isLongVersion_; }

    // The long list of the same station ("show all"), pushed on the navigation stack.
    std::shared_ptr<SongTableViewController> showAllElements();
    // The store lookup of the song of the row holding `sender`.
    void handleItunesLink(const ui::View* sender);
    // The search term of a row's song (encoded): "artist title", the title, or the raw text.
    std::string searchTermForRow(long row) const;
    // The embedding container's height: the table's content height.
    double containerHeight();

    long numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    long numberOfRowsInSection(ui::TableView&, long section) override;
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForHeaderInSection(ui::TableView&, long section) override;
    ui::View::Ptr viewForHeaderInSection(ui::TableView&, long section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

private:
    std::shared_ptr<store::ManagedObject> songAt(long row) const;
    void showGenericRetryErrorWithStationImage(std::shared_ptr<ui::Image> image);
    std::shared_ptr<ui::Image> stationImage() const;

    std::shared_ptr<store::ManagedObject> stationMO_;
    unsigned long fetchLimit_ = kEmbeddedLimit;
    std::optional<std::string> listName_;
    bool isLongVersion_ = false;
    std::optional<foundation::NotificationCenter::ObserverToken> playlistObserver_;
};

}  // namespace tunora
