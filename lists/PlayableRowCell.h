#pragma once
// The row of a station, podcast, episode or football match: logo, rank and name. The full
// row content (details, play button, badges) is filled by the row factory of the rows.
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace ui {
class Image;
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class PlayableRowCell : public ui::TableViewCell {
public:
    static constexpr const char* kStation = "StationListCell";
    static constexpr const char* kPodcast = "PodcastListCell";
    static constexpr const char* kEpisode = "EpisodeListCellThreeButtons";
    static constexpr const char* kFootball = "BundesligaListCell";
    PlayableRowCell(ui::TableViewCellStyle style, const std::string& identifier);
    const char* className() const override { return "PlayableRowCell"; }

    ui::Label& titleLabel() const { return *titleLabel_; }
    ui::Label& indexLabel() const { return *indexLabel_; }
    ui::ImageView& logoView() const { return *logoView_; }
    // Fills the row: the rank (0: none), the name and the logo.
    void configure(long rank, const std::string& name, std::shared_ptr<ui::Image> logo);
    bool isSwiping() const { return swiping_; }
    void setIsSwiping(bool swiping) { swiping_ = swiping; }
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;
    static constexpr double kHeight = 72;

private:
    std::shared_ptr<ui::Label> titleLabel_, indexLabel_;
    std::shared_ptr<ui::ImageView> logoView_;
    bool swiping_ = false;
};

}  // namespace tunora
