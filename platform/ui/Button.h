#pragma once
// A control with a title and an image per state, content and per-part insets, and the
// system style that takes the tint colour.
#include <map>
#include <optional>
#include <string>

#include "ui/AttributedString.h"
#include "ui/Control.h"
#include "ui/Image.h"

namespace ui {

class Label;
class ImageView;

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    using Ptr = std::shared_ptr<Button>;
    static Ptr create(ButtonType type = ButtonType::System) {
        return std::make_shared<Button>(type);
    }
    explicit Button(ButtonType type = ButtonType::System, const Rect& frame = {});
    ~Button() override;
    const char* className() const override { return "Button"; }
    ButtonType buttonType() const { return type_; }

    // Per-state values fall back to the normal state's.
    void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
    std::optional<std::string> titleForState(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state = ControlStateNormal);
    Color titleColorForState(unsigned state) const;
    void setImage(Image::Ptr image, unsigned state = ControlStateNormal);
    Image::Ptr imageForState(unsigned state) const;
    void setBackgroundImage(Image::Ptr image, unsigned state = ControlStateNormal);
    Image::Ptr backgroundImageForState(unsigned state) const;

    // An attributed title wins over the plain one of its state; its runs give fonts and
    // colours, the title colour fills the rest.
    void setAttributedTitle(std::optional<AttributedString> title,
                            unsigned state = ControlStateNormal);
    std::optional<AttributedString> attributedTitleForState(unsigned state) const;
    std::optional<AttributedString> currentAttributedTitle() const {
        return attributedTitleForState(state());
    }

    // The text shown now (of the attributed title when there is one).
    std::optional<std::string> currentTitle() const;
    Image::Ptr currentImage() const { return imageForState(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets);
    // Whether the image dims while highlighted (custom buttons).
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool v) { adjustsImageWhenHighlighted_ = v; }

    void layoutSubviews() override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void tintColorDidChange() override;

    // Points of space between the image and the title.
    static constexpr double kImageTitleSpacing = 0;

protected:
    void stateDidChange() override;
    void didTouchUpInside() override;

private:
    template <class T>
    static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
    void updateContent();
    Size contentSize() const;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image::Ptr> images_;
    std::map<unsigned, Image::Ptr> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<ImageView> backgroundView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsImageWhenHighlighted_ = true;
};

}  // namespace ui
