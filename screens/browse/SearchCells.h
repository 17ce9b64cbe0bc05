#pragma once
// The table cells of the search screens: a station result, a station, and the header of
// the recent searches. Their outlets are laid out in code, as the scenes would.
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class TextField;
}  // namespace ui

namespace tunora {

// A station in a search result: logo, title, at most two lines of details, play button.
class StationResultsCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "StationResultsCell";
    explicit StationResultsCell(const std::string& identifier = kIdentifier);
    const char* className() const override { return "StationResultsCell"; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return title_; }
    const std::shared_ptr<ui::Label>& detailsLabel() const { return details_; }
    ui::Button* playButton() const { return play_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activity_.get(); }
    ui::ImageView* stationLogo() const { return logo_.get(); }
    ui::ImageView* equaliserView() const { return equaliser_.get(); }
    void awakeFromNib();
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> title_, details_;
    std::shared_ptr<ui::Button> play_;
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
    std::shared_ptr<ui::ImageView> logo_, equaliser_;
};

// A station row: logo, title, at most two lines of details, play button.
class StationCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "StationCell";
    explicit StationCell(const std::string& identifier = kIdentifier);
    const char* className() const override { return "StationCell"; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return title_; }
    const std::shared_ptr<ui::Label>& detailsLabel() const { return details_; }
    ui::Button* playButton() const { return play_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activity_.get(); }
    ui::ImageView* stationLogo() const { return logo_.get(); }
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> title_, details_;
    std::shared_ptr<ui::Button> play_;
    std::shared_ptr<ui::ActivityIndicatorView> activity_;
    std::shared_ptr<ui::ImageView> logo_;
};

// The header of the recent searches: a text field and a confirmation button.
class RecentSearchHeaderCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "RecentSearchHeaderCell";
    explicit RecentSearchHeaderCell(const std::string& identifier = kIdentifier);
    const char* className() const override { return "RecentSearchHeaderCell"; }
    ui::TextField* recentSearchesHeaderTextField() const { return field_.get(); }
    ui::Button* confirmationButton() const { return button_.get(); }

private:
    std::shared_ptr<ui::TextField> field_;
    std::shared_ptr<ui::Button> button_;
};

}  // namespace tunora
