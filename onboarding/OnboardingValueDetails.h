#pragma once
// The slides of the values page: logo, green bar and headline on top, then a picture and
// its line of text, changing by themselves every few seconds (4 unless configured; a
// configured interval of 0 or less also means 4) in a loop of four.
#include <array>
#include <memory>
#include <string>

#include "ui/View.h"

namespace foundation {
class Timer;
}
namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace tunora {

class OnboardingValueDetails : public ui::View {
public:
    using Ptr = std::shared_ptr<OnboardingValueDetails>;
    static constexpr double kDefaultInterval = 4;
    // How long a slide takes to move in (and the one before to move out).
    static constexpr double kSlideSeconds = 0.35;
    static const std::array<const char*, 4>& imageNames();

    static Ptr create();
    OnboardingValueDetails();
    ~OnboardingValueDetails() override;
    const char* className() const override { return "OnboardingValueDetails"; }

    int picIndex() const { return picIndex_; }
    // Seconds between two slides, from the configuration.
    static double pagingInterval();
    // The text of a slide position: the configured one, else the translation.
    static std::string slideText(int position);
    static std::string headline();

    // The timer runs while the view is shown.
    void start();
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

    void layoutSubviews() override;

    const std::shared_ptr<ui::Label>& headlineLabel() const { return headline_; }
    const std::shared_ptr<ui::Label>& slideLabel() const { return text_; }
    const std::shared_ptr<ui::ImageView>& pictureView() const { return picture_; }
    const std::shared_ptr<ui::ImageView>& logoView() const { return logo_; }

private:
    void build();
    void showSlide(bool animated);

    int picIndex_ = 0;
    std::shared_ptr<foundation::Timer> timer_;
    std::shared_ptr<ui::ImageView> logo_, picture_;
    std::shared_ptr<ui::View> bar_;
    std::shared_ptr<ui::Label> headline_, text_;
};

}  // namespace tunora
