#pragma once
// The description box of the station and podcast pages: a title, a description in simple
// HTML shown collapsed to two lines, a disclosure arrow and a website button. A tap on the
// box expands it (with the website button) or collapses it; the page around it is laid out
// inside the same animation.
#include <memory>
#include <optional>
#include <string>

#include "ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
class TextView;
}  // namespace ui

namespace tunora {

class ExpandableInfoViewController : public ui::ViewController {
public:
    using Ptr = std::shared_ptr<ExpandableInfoViewController>;
    static constexpr double kCollapsedLines = 2;
    ExpandableInfoViewController();
    const char* className() const override { return "ExpandableInfoViewController"; }

    void setupWithTitle(std::optional<std::string> title, std::optional<std::string> description,
                        std::optional<std::string> website);
    void expandInfo(bool expand, bool animated);
    bool isExpanded() const { return expanded_; }
    bool gotContentToExpand() const { return gotContentToExpand_; }
    bool gotWebsiteUrl() const { return gotWebsiteUrl_; }
    bool gotDescription() const { return gotDescription_; }
    double descriptionBottomConstraint() const { return descriptionBottom_; }
    // Laid out inside the expand and collapse animation (the page's scroll view).
    void setReferencingViewForLayoutAnimation(std::weak_ptr<ui::View> view) {
        referencing_ = std::move(view);
    }
    // The box's height at a width, for the page's column.
    double heightForWidth(double width);

    ui::Label& titleLabel() const { return *titleLabel_; }
    ui::TextView& descriptionLabel() const { return *descriptionLabel_; }
    ui::ImageView& arrowIV() const { return *arrowIV_; }
    ui::Button& websiteBtn() const { return *websiteBtn_; }

    void touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void layoutBox(double width);
    // The description's height at a text width. Measuring text is the page's costliest step,
    // and the column asks for the same height several times per layout.
    double descriptionHeight(double textWidth);
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::TextView> descriptionLabel_;
    std::shared_ptr<ui::ImageView> arrowIV_;
    std::shared_ptr<ui::Button> websiteBtn_;
    std::weak_ptr<ui::View> referencing_;
    bool gotContentToExpand_ = false, gotWebsiteUrl_ = false, gotDescription_ = false;
    bool expanded_ = false;
    double descriptionBottom_ = -16;
    struct Measured {
        double width = -1;
        int lines = -1;
        double points = 0;
        std::string text;
        double height = 0;
    };
    std::optional<Measured> measured_;
};

}  // namespace tunora
