/*
 * Resolves a button's titles, colours and images for its current control state and shows them in
 * three child views. The content setters edit a map keyed by state, then call updateContent, which
 * looks up the values for the current state and pushes them into the label and the two image
 * views. State and tint changes run the same refresh, so the children hold only derived values.
 * Measuring and layoutSubviews then work from the resolved image and title, with the edge insets
 * applied on top.
 */
#include "ui/Button.h"

#include <cmath>

#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

// Subviews are added back to front: background, image, title. updateContent dereferences all
// three, so it must come after they exist.
Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type) {
    backgroundView_ = std::make_shared<ImageView>();
    backgroundView_->setUserInteractionEnabled(false);
    backgroundView_->setHidden(true);
    addSubview(backgroundView_);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setUserInteractionEnabled(false);
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setUserInteractionEnabled(false);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::systemFontOfSize(type == ButtonType::System ? 17 : 15));
    addSubview(titleLabel_);
    updateContent();
}

Button::~Button() = default;

// Tries the exact state first, so a highlighted and selected state with entries only for selected
// and normal gets the selected one, while a disabled state with only a normal entry gets that. The
// pointer refers into the map and must not be kept past a change to that entry.
template <class T>
const T* Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    if (auto it = m.find(state); it != m.end()) return &it->second;
    // Highlighted while selected falls back to selected, then to normal.
    if (state & ControlStateSelected)
        if (auto it = m.find(ControlStateSelected); it != m.end()) return &it->second;
    if (auto it = m.find(ControlStateNormal); it != m.end()) return &it->second;
    return nullptr;
}

// No title removes the entry, so the state falls back again. An empty string stays as an entry: it
// stops the fallback and hides the label in that state.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title)
        titles_[state] = std::move(*title);
    else
        titles_.erase(state);
    updateContent();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    if (auto* t = lookup(titles_, state)) return *t;
    return std::nullopt;
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title)
        attributedTitles_[state] = std::move(*title);
    else
        attributedTitles_.erase(state);
    updateContent();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    if (auto* t = lookup(attributedTitles_, state)) return *t;
    return std::nullopt;
}

std::optional<std::string> Button::currentTitle() const {
    if (auto attributed = currentAttributedTitle()) return attributed->string();
    return titleForState(state());
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    updateContent();
}

// An exact entry wins for both types. After that the system type never reaches lookup: disabled is
// grey even when a normal colour is set, and highlighted is the normal colour, or else the tint,
// at alpha 0.2. Other types use the usual fallback and end at white.
Color Button::titleColorForState(unsigned state) const {
    if (auto it = titleColors_.find(state); it != titleColors_.end()) return it->second;
    if (type_ == ButtonType::System) {
        if (state & ControlStateDisabled) return Color::white(0.56, 1);
        if (auto it = titleColors_.find(ControlStateNormal); it != titleColors_.end())
            return state & ControlStateHighlighted ? it->second.withAlpha(0.2) : it->second;
        Color tint = tintColor();
        return state & ControlStateHighlighted ? tint.withAlpha(0.2) : tint;
    }
    if (auto* c = lookup(titleColors_, state)) return *c;
    return Color::white();
}

void Button::setImage(Image::Ptr image, unsigned state) {
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    updateContent();
}

Image::Ptr Button::imageForState(unsigned state) const {
    auto* i = lookup(images_, state);
    return i ? *i : nullptr;
}

void Button::setBackgroundImage(Image::Ptr image, unsigned state) {
    if (image)
        backgroundImages_[state] = std::move(image);
    else
        backgroundImages_.erase(state);
    updateContent();
}

Image::Ptr Button::backgroundImageForState(unsigned state) const {
    auto* i = lookup(backgroundImages_, state);
    return i ? *i : nullptr;
}

// Content insets are part of sizeThatFits, so the intrinsic size is invalidated too; title and
// image insets only move frames within the layout.
void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::stateDidChange() {
    Control::stateDidChange();
    updateContent();
}

void Button::didTouchUpInside() { sendActionsForControlEvents(ControlEventPrimaryActionTriggered); }

void Button::tintColorDidChange() { updateContent(); }

void Button::updateContent() {
    unsigned s = state();
    auto title = titleForState(s);
    // The attributed lookup includes its own fallback, so an attributed title for normal also wins
    // over a plain title set for highlighted.
    if (auto* attributed = lookup(attributedTitles_, s)) {
        titleLabel_->setAttributedText(*attributed);
        title = attributed->string();
    } else {
        titleLabel_->setText(title ? *title : "");
    }
    titleLabel_->setHidden(!title || title->empty());
    titleLabel_->setTextColor(titleColorForState(s));
    Image::Ptr image = imageForState(s);
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    // Counts only an exact entry: an image found through fallback is still dimmed, while one set
    // for precisely this state is shown as it is.
    bool dim = (s & ControlStateHighlighted) && images_.count(s) == 0;
    imageView_->setAlpha(dim && (type_ == ButtonType::System || adjustsImageWhenHighlighted_) ? 0.5
                                                                                              : 1);
    Image::Ptr bg = backgroundImageForState(s);
    backgroundView_->setImage(bg);
    backgroundView_->setHidden(!bg);
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

Size Button::contentSize() const {
    Size img, title;
    if (auto image = imageForState(state())) img = image->size();
    if (auto t = titleForState(state()); t && !t->empty())
        title = titleLabel_->sizeThatFits({1e6, 1e6});
    double w =
        img.width + title.width + (img.width > 0 && title.width > 0 ? kImageTitleSpacing : 0);
    double h = std::max(img.height, title.height);
    // Rounded up so that fractional text widths still fit: an image of 20 and a title of 35.4 give
    // 56.
    return {std::ceil(w), std::ceil(h)};
}

// The proposed size is ignored, which is why intrinsicContentSize can pass an empty one.
Size Button::sizeThatFits(Size) const {
    Size c = contentSize();
    return {c.width + contentInsets_.left + contentInsets_.right,
            c.height + contentInsets_.top + contentInsets_.bottom};
}

Size Button::intrinsicContentSize() const { return sizeThatFits({}); }

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect b = bounds();
    backgroundView_->setFrame(b);
    Rect content = b.inset(contentInsets_);
    Size img =
        imageView_->isHidden() || !imageView_->image() ? Size{} : imageView_->image()->size();
    Size title = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits({1e6, 1e6});
    // The image keeps its width and the title gives way. With 100 points of content and an image
    // of 30, a title of 90 is cut to 70; a title of 40 leaves 30 spare, so the pair starts 15 in.
    // The inner max keeps the width from going negative when the image alone is too wide.
    title.width = std::min(title.width, std::max(0.0, content.width() - img.width));
    double total = img.width + title.width;
    double x = content.minX() + (content.width() - total) / 2;
    Rect imgRect(x, content.midY() - img.height / 2, img.width, img.height);
    Rect titleRect(x + img.width, content.midY() - title.height / 2, title.width, title.height);
    // Insets come after centring, so those of one part do not move the other.
    imageView_->setFrame(imgRect.inset(imageInsets_));
    titleLabel_->setFrame(titleRect.inset(titleInsets_));
}

}  // namespace ui
