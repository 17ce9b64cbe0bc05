#pragma once
// The small home widget: the item's logo with the app badge at the top, a thin progress
// bar and the title at the bottom, on the widget's grey.
#include <memory>
#include <string>

#include "ui/Color.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "widget/PlayableDetail.h"

namespace ui {
class ImageView;
}

namespace tunora::widget {

// Sizes in points.
struct WidgetMetrics {
    static constexpr double kLogoSide = 70, kLogoCornerRadius = 5;
    static constexpr double kBadgeSide = 28, kBadgeCornerRadius = 4;
    static constexpr double kProgressHeight = 4, kNameHeight = 40, kProgressToName = 8;
    // The platform's default spacing inside a widget.
    static constexpr double kPadding = 16;
};

// The widget's background colour.
void widgetBackground(ui::View& view, ui::Color color);

class ProgressBar : public ui::View {
public:
    ProgressBar(double value, double maxValue, bool backgroundEnabled, ui::Color backgroundColor,
                ui::Color foregroundColor);
    const char* className() const override { return "ProgressBar"; }
    // value / maxValue within 0...1; 0 when the maximum is not positive.
    double fraction() const;
    void layoutSubviews() override;
    const std::shared_ptr<ui::View>& fill() const { return fill_; }

private:
    double value_, maxValue_;
    std::shared_ptr<ui::View> track_, fill_;
};

class Logos : public ui::View {
public:
    explicit Logos(const PlayableDetail& episode);
    const char* className() const override { return "Logos"; }
    void layoutSubviews() override;
    const std::shared_ptr<ui::ImageView>& logo() const { return logo_; }
    const std::shared_ptr<ui::ImageView>& badge() const { return badge_; }

private:
    std::shared_ptr<ui::ImageView> logo_, badge_;
};

class PlayableNameView : public ui::View {
public:
    explicit PlayableNameView(const PlayableDetail& playable);
    const char* className() const override { return "PlayableNameView"; }
    void layoutSubviews() override;
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    // The title shrinks down to this share of its size before it is cut.
    static constexpr double kMinimumScale = 0.5;

private:
    std::shared_ptr<ui::Label> label_;
};

class PlayableView : public ui::View {
public:
    PlayableView(const PlayableDetail& playable, std::string url);
    const char* className() const override { return "PlayableView"; }
    void layoutSubviews() override;
    // The tap link: `url` when it parses as a URL, else empty (a tap opens the application).
    const std::string& tapLink() const { return tapLink_; }
    const std::shared_ptr<Logos>& logos() const { return logos_; }
    const std::shared_ptr<ProgressBar>& progressBar() const { return progress_; }
    const std::shared_ptr<PlayableNameView>& nameView() const { return name_; }

private:
    std::string tapLink_;
    std::shared_ptr<Logos> logos_;
    std::shared_ptr<ProgressBar> progress_;
    std::shared_ptr<PlayableNameView> name_;
};

}  // namespace tunora::widget
