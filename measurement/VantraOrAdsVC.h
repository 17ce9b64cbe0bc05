#pragma once
// The tracking pre-screen: explains in the application's words why it asks, and leads to
// the system's tracking prompt. Scene "VantraOrAds" of storyboard "idfa".
#include <memory>

#include "ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
class View;
}  // namespace ui

namespace tunora {

class VantraOrAdsVC : public ui::ViewController {
public:
    const char* className() const override { return "VantraOrAdsVC"; }
    // Registers the scene once (idempotent).
    static void registerScene();

    std::weak_ptr<ui::Label> headline, adsOne, adsTwo;
    std::weak_ptr<ui::Button> freeButton;
    std::weak_ptr<ui::ImageView> phoneBubble, backgroundLogo;
    std::weak_ptr<ui::View> background;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // Both text labels fit in 2 lines and end at the same (smaller) point size.
    void sizeLabelFonts();
    void selectAdsAction();

protected:
    void loadView() override;

private:
    // The scene's views; the outlets above only point at them.
    std::shared_ptr<ui::Label> headline_, adsOne_, adsTwo_;
    std::shared_ptr<ui::Button> freeButton_;
    std::shared_ptr<ui::ImageView> phoneBubble_, backgroundLogo_;
    std::shared_ptr<ui::View> background_;
};

}  // namespace tunora
