/*
 * Keeps a table row as a set of optional subviews that are created on demand and attached while
 * they are in use. Setters record a flag or swap a view and, where geometry depends on it, call
 * setNeedsLayout; layoutSubviews then works out the frames from that stored state. Selection and
 * highlight go through updateSelectionAppearance for the background and updateSelectionMark for
 * the ring. Stacking matters: the content view is the fixed anchor, with backgrounds and swipe
 * actions inserted beneath it. sizeThatFits answers height queries separately and shares
 * accessoryWidth with the layout.
 */
#include "ui/TableViewCell.h"

#include <functional>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace ui {

namespace {
constexpr double kTableViewCellMargin = 16;
// Counted twice by sizeThatFits, above and below the text, so 22 points in total; labels up to 22
// points high still give the default 44 point row.
constexpr double kVerticalPadding = 11;
constexpr double kAccessorySize = 24;

// Searches the tree depth first and stops at the first hit. A descendant that has turned off
// autoresizing translation counts even if it holds no constraints itself, since constraints
// placing it may be stored on another view.
bool usesConstraints(const View& view) {
    if (!view.constraints().empty()) return true;
    for (auto& sub : view.subviews())
        if (!sub->translatesAutoresizingMaskIntoConstraints() || usesConstraints(*sub)) return true;
    return false;
}
}  // namespace

// One shared, mutable instance, built on the first call. The constructor copies its values, so a
// change reaches cells created afterwards and leaves existing ones as they are.
TableViewCell::Appearance& TableViewCell::appearance() {
    static Appearance a;
    return a;
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, kDefaultHeight}),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)),
      selectionColor_(appearance().selectionColor.value_or(Color::cellSelection())) {
    setBackgroundColor(appearance().backgroundColor.value_or(Color::systemBackground()));
    // Content slides sideways by the swipe offset; clipping keeps the shifted part from drawing
    // outside the row.
    setClipsToBounds(true);
    contentView_ = View::create(bounds());
    addSubview(contentView_);
}

TableViewCell::~TableViewCell() = default;

// Calling this creates the label, so code in this class that only wants to know whether one exists
// tests textLabel_ instead. The cell keeps ownership of the returned pointer.
Label* TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        textLabel_->setFont(Font::systemFontOfSize(17));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_.get();
}

Label* TableViewCell::detailTextLabel() {
    // Callers must be ready for null with this style.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        bool subtitle = style_ == TableViewCellStyle::Subtitle;
        detailTextLabel_->setFont(Font::systemFontOfSize(subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(subtitle ? Color::label() : Color::secondaryLabel());
        if (style_ == TableViewCellStyle::Value1)
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_.get();
}

ImageView* TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::ScaleAspectFit);
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_.get();
}

// Replaces the built-in accessory outright: the old image view is dropped first, so changing to
// None leaves nothing behind and accessoryWidth falls to 0 unless a custom view is set.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (accessoryType_ == type) return;
    accessoryType_ = type;
    if (builtinAccessory_) builtinAccessory_->removeFromSuperview();
    builtinAccessory_.reset();
    const char* symbol = nullptr;
    switch (type) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            symbol = "chevron.right";
            break;
        case TableViewCellAccessoryType::Checkmark:
            symbol = "checkmark";
            break;
        case TableViewCellAccessoryType::DetailButton:
        case TableViewCellAccessoryType::DetailDisclosureButton:
            symbol = "info.circle";
            break;
        case TableViewCellAccessoryType::None:
            break;
    }
    if (symbol) {
        auto image = std::make_shared<ImageView>(Image::systemImageNamed(symbol));
        image->setContentMode(ContentMode::Center);
        // The chevron is grey; the checkmark and the info button take the tint.
        if (type == TableViewCellAccessoryType::DisclosureIndicator)
            image->setTintColor(
                Color::withDark(Color::rgb255(196, 196, 199), Color::rgb255(90, 90, 95)));
        builtinAccessory_ = image;
        // A custom accessory view takes precedence. The built-in one is still kept, detached, so
        // that setAccessoryView(nullptr) can put it back.
        if (!accessoryView_) addSubview(builtinAccessory_);
    }
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(View::Ptr view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) {
        if (builtinAccessory_) builtinAccessory_->removeFromSuperview();
        addSubview(accessoryView_);
    } else if (builtinAccessory_) {
        addSubview(builtinAccessory_);
    }
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(View::Ptr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts it behind the selected background and the swipe actions, which are inserted
    // directly below the content view.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(View::Ptr view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    // Attaches the new view at once if the row is already selected or highlighted. Passing null in
    // that state falls back to the default coloured background.
    updateSelectionAppearance();
}

void TableViewCell::setSelectionColor(Color color) {
    selectionColor_ = color;
    // The default background is created lazily and reads selectionColor_ then, so only one that
    // already exists needs recolouring.
    if (defaultSelectedBackground_) defaultSelectedBackground_->setBackgroundColor(color);
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected_ == selected) return;
    selected_ = selected;
    // Both updates read selected_, so they have to follow the assignment.
    updateSelectionAppearance();
    updateSelectionMark();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    if (textLabel_) textLabel_->setNeedsDisplay();
    updateSelectionAppearance();
}

void TableViewCell::setEditing(bool editing, bool) {
    if (editing_ == editing) return;
    editing_ = editing;
    // Layout is enough here: editing_ changes what accessoryWidth returns and hides the accessory.
    setNeedsLayout();
}

// Brings the attached background in line with the flags, and can be called repeatedly. Selected
// and highlighted share one background: a row that is highlighted, then selected, then
// unhighlighted keeps the same view attached throughout.
void TableViewCell::updateSelectionAppearance() {
    bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    View::Ptr bg = selectedBackgroundView_;
    if (!bg && show) {
        if (!defaultSelectedBackground_) {
            defaultSelectedBackground_ = View::create();
            defaultSelectedBackground_->setBackgroundColor(selectionColor_);
        }
        bg = defaultSelectedBackground_;
    }
    // Covers two cases: the row is no longer shown as selected, leaving bg null, or a custom
    // background has just taken over from the default one.
    if (defaultSelectedBackground_ && defaultSelectedBackground_ != bg)
        defaultSelectedBackground_->removeFromSuperview();
    if (!bg) return;
    // The superview test avoids reinserting a view that is already in place. A new insertion needs
    // a layout pass because layoutSubviews sizes only attached selection backgrounds.
    if (show && bg->superview() != this) {
        insertSubviewBelow(bg, contentView_.get());
        setNeedsLayout();
    } else if (!show && bg->superview() == this) {
        bg->removeFromSuperview();
    }
}

void TableViewCell::prepareForReuse() {
    // Uses the setters rather than the fields so that the background, mark and swipe views are
    // updated too. Text, images and accessories are kept, so whoever fills the row must overwrite
    // them.
    setSelected(false);
    setHighlighted(false);
    setSwipeOffset(0);
    setSwipeActionsView(nullptr);
    setAlpha(1);
}

// Width taken from the content view at the trailing edge. While editing, only the reorder handle
// counts, at 44. Otherwise a custom view 50 wide takes 50 + 16 = 66, and a built-in one takes 24 +
// 8 = 32.
double TableViewCell::accessoryWidth() const {
    if (editing_) return reorderControl_ ? kReorderControlWidth : 0;
    if (accessoryView_) return accessoryView_->frame().width() + kTableViewCellMargin;
    if (builtinAccessory_) return kAccessorySize + kTableViewCellMargin / 2;
    return 0;
}

void TableViewCell::setSwipeOffset(double offset) {
    if (swipeOffset_ == offset) return;
    swipeOffset_ = offset;
    setNeedsLayout();
}

void TableViewCell::setSeparator(bool shown, Color color, const EdgeInsets& tableInset) {
    // Runs before the check of shown, so the table's inset is stored even for a row without a
    // line. Once setSeparatorInset has been called, the cell's own value stays.
    if (!ownSeparatorInset_ && separatorInset_ != tableInset) {
        separatorInset_ = tableInset;
        setNeedsLayout();
    }
    if (!shown) {
        if (separatorView_) separatorView_->removeFromSuperview();
        separatorView_.reset();
        return;
    }
    if (!separatorView_) {
        separatorView_ = View::create();
        separatorView_->setUserInteractionEnabled(false);
        addSubview(separatorView_);
        setNeedsLayout();
    }
    separatorView_->setBackgroundColor(color);
}

void TableViewCell::setShowsSelectionMark(bool shown) {
    // The view's existence is the state: there is no separate flag, and layoutSubviews reserves
    // leading space by the same test.
    if (shown == bool(selectionMark_)) return;
    if (!shown) {
        selectionMark_->removeFromSuperview();
        selectionMark_.reset();
        setNeedsLayout();
        return;
    }
    // A ring; the check inside shows while the row is marked. The row's own backgrounds
    // cover the selected background, so this is the mark the listener sees.
    selectionMark_ = View::create();
    selectionMark_->setUserInteractionEnabled(false);
    selectionMark_->setIsAccessibilityElement(true);
    selectionMark_->setAccessibilityIdentifier("TableViewCell.selectionMark");
    auto ring = View::create();
    ring->setUserInteractionEnabled(false);
    // Half of the 22 point side that layoutSubviews gives the ring, which makes it a circle.
    ring->layer()->setCornerRadius(11);
    ring->layer()->setBorderWidth(1.5);
    auto check = std::make_shared<ImageView>(Image::systemImageNamed("checkmark", 14));
    check->setContentMode(ContentMode::Center);
    check->setTintColor(Color::white());
    ring->addSubview(check);
    selectionMark_->addSubview(ring);
    addSubview(selectionMark_);
    // Must come after the ring and check are attached, because the update finds them through the
    // subview lists.
    updateSelectionMark();
    setNeedsLayout();
}

// Relies on position: the ring is the mark's first subview and the check is the ring's first.
// Anything inserted ahead of them would receive the styling instead. Without a mark it does
// nothing, so setSelected can call it for any row.
void TableViewCell::updateSelectionMark() {
    if (!selectionMark_ || selectionMark_->subviews().empty()) return;
    const View::Ptr& ring = selectionMark_->subviews().front();
    ring->layer()->setBorderColor(selected_ ? tintColor() : Color::rgb255(174, 174, 178));
    ring->setBackgroundColor(selected_ ? tintColor() : Color::clear());
    if (!ring->subviews().empty()) ring->subviews().front()->setHidden(!selected_);
    selectionMark_->setAccessibilityTraits(selected_ ? AccessibilityTraitSelected : 0);
}

void TableViewCell::setShowsReorderControl(bool shown) {
    if (shown == bool(reorderControl_)) return;
    if (!shown) {
        reorderControl_->removeFromSuperview();
        reorderControl_.reset();
        setNeedsLayout();
        return;
    }
    // Three grey bars, the platform's grip.
    reorderControl_ = View::create();
    reorderControl_->setAccessibilityLabel("Reorder");
    for (int i = 0; i < 3; ++i) {
        auto bar = View::create();
        bar->setUserInteractionEnabled(false);
        bar->setBackgroundColor(Color::rgb255(174, 174, 178));
        reorderControl_->addSubview(bar);
    }
    addSubview(reorderControl_);
    setNeedsLayout();
}

void TableViewCell::setSwipeActionsView(View::Ptr view) {
    if (swipeActionsView_) swipeActionsView_->removeFromSuperview();
    swipeActionsView_ = std::move(view);
    // Sits under the content view and is revealed as that slides away. layoutSubviews sets no
    // frame for it.
    if (swipeActionsView_) insertSubviewBelow(swipeActionsView_, contentView_.get());
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    double accessory = accessoryWidth();
    const double lead = selectionMark_ ? kSelectionMarkWidth : 0;
    // The swipe moves the content without changing its width, so text does not rewrap during the
    // gesture. In a 320 wide row being edited with both a mark and a reorder handle, the width is
    // 320 - 44 - 40 = 236, starting at x = 40.
    contentView_->setFrame({swipeOffset_ + lead, 0, b.width() - accessory - lead, b.height()});
    if (selectionMark_) {
        selectionMark_->setFrame({swipeOffset_, 0, lead, b.height()});
        const View::Ptr& ring = selectionMark_->subviews().front();
        // Centred in the 40 point strip, then moved 4 to the right: x = 9 + 4 = 13. In a 44 point
        // row, y = 11.
        ring->setFrame({(lead - 22) / 2 + 4, (b.height() - 22) / 2, 22, 22});
        if (!ring->subviews().empty()) ring->subviews().front()->setFrame({0, 0, 22, 22});
        updateSelectionMark();  // the tint may have changed with the row's place
        bringSubviewToFront(selectionMark_.get());
    }
    if (separatorView_) {
        // One device pixel at the bottom, above the content.
        double line = 1 / traitCollection().displayScale;
        // Only the left end follows the swipe. With insets of 16 and 0 in a 320 wide row, an
        // offset of -80 gives left = -64 and width = 384, so the right end stays at 320.
        double left = separatorInset_.left + swipeOffset_;
        separatorView_->setFrame({left, b.height() - line,
                                  std::max(0.0, b.width() - left - separatorInset_.right), line});
        bringSubviewToFront(separatorView_.get());
    }
    if (reorderControl_) {
        reorderControl_->setFrame(
            {b.width() - kReorderControlWidth, 0, kReorderControlWidth, b.height()});
        // Three bars 2 points high, 5 apart: in a 44 point row they start at 16, 21 and 26,
        // spanning 16 to 28 around the middle at 22.
        double mid = b.height() / 2;
        for (std::size_t i = 0; i < reorderControl_->subviews().size(); ++i)
            reorderControl_->subviews()[i]->setFrame(
                {12, mid - 6 + 5 * static_cast<double>(i), kReorderControlWidth - 24, 2});
        bringSubviewToFront(reorderControl_.get());
    }
    if (backgroundView_) backgroundView_->setFrame(b);
    // These take the unshifted bounds, so the backgrounds stay put while the content is swiped.
    for (auto& bg : {selectedBackgroundView_, defaultSelectedBackground_})
        if (bg && bg->superview() == this) bg->setFrame(b);
    View* acc = accessoryView_ ? accessoryView_.get() : builtinAccessory_.get();
    if (acc) {
        // Hidden rather than removed, so leaving edit mode needs only another layout pass to bring
        // it back.
        acc->setHidden(editing_);
        Size s =
            accessoryView_ ? accessoryView_->frame().size : Size{kAccessorySize, kAccessorySize};
        // Meets the content view's trailing edge. At width 320 and no swipe, the built-in
        // accessory lands at 320 - 16 - 24 + 8 = 288, matching the 32 points from accessoryWidth;
        // a custom one 50 wide lands at 254.
        acc->setFrame({b.width() - kTableViewCellMargin - s.width + swipeOffset_ +
                           (accessoryView_ ? 0 : kTableViewCellMargin / 2),
                       (b.height() - s.height) / 2, s.width, s.height});
    }

    // The default styles' subviews.
    Rect content = contentView_->bounds();
    double x = kTableViewCellMargin;
    if (imageView_ && imageView_->image()) {
        Size is = imageView_->image()->size();
        // Images are scaled down to leave 8 points of the row height free, never up, and the width
        // follows the aspect ratio. A 60 by 80 image in a 44 point row becomes 27 by 36, and the
        // text then starts at 16 + 27 + 16 = 59.
        double side = std::min(is.height, content.height() - 8);
        double w = is.height > 0 ? is.width * side / is.height : side;
        imageView_->setFrame({kTableViewCellMargin, (content.height() - side) / 2, w, side});
        x = kTableViewCellMargin + w + kTableViewCellMargin;
    } else if (imageView_) {
        imageView_->setFrame({});
    }
    double right = content.width() - kTableViewCellMargin;
    double width = std::max(0.0, right - x);
    if (!textLabel_) return;
    Size ts = textLabel_->sizeThatFits({width, 0});
    switch (style_) {
        case TableViewCellStyle::Default:
            textLabel_->setFrame({x, 0, width, content.height()});
            break;
        case TableViewCellStyle::Subtitle: {
            Size ds = detailTextLabel_ ? detailTextLabel_->sizeThatFits({width, 0}) : Size{};
            // Centres the two labels as one block. Heights of 20 and 15 in a 44 point row give top
            // = 4.5 and put the detail label at 24.5.
            double top = (content.height() - ts.height - ds.height) / 2;
            textLabel_->setFrame({x, top, width, ts.height});
            if (detailTextLabel_)
                detailTextLabel_->setFrame({x, top + ts.height, width, ds.height});
            break;
        }
        case TableViewCellStyle::Value1:
        case TableViewCellStyle::Value2: {
            // Value1 gives the text its fitting width and the detail label the rest after an 8
            // point gap. With 320 of content, no image and text 100 wide, the detail runs from 124
            // to 304.
            double tw = std::min(width, ts.width);
            // Value2 uses a fixed share instead, so the detail labels of equally wide rows without
            // images line up: 96 of 320, with the detail starting at 120.
            if (style_ == TableViewCellStyle::Value2) tw = std::min(width, 0.3 * content.width());
            textLabel_->setFrame({x, 0, tw, content.height()});
            if (detailTextLabel_)
                detailTextLabel_->setFrame(
                    {x + tw + 8, 0, std::max(0.0, width - tw - 8), content.height()});
            break;
        }
    }
}

// A width of zero or less means the current width. Although const, the constraint branch resizes
// and lays out the live content view, which keeps the last measured frame until the next layout.
Size TableViewCell::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : bounds().width();
    double contentWidth = std::max(0.0, width - accessoryWidth());
    if (usesConstraints(*contentView_)) {
        // Wrapping labels report their height for their current width, so the content
        // is laid out at the target width first and measured again once it settles.
        View& content = *contentView_;
        double height = content.bounds().height();
        // Stops once the measured height equals the one just laid out: starting at 44 with content
        // needing 60, the first pass yields 60 and the second confirms it. The cap of three ends
        // the loop if the height keeps changing, and the last measurement is returned.
        for (int pass = 0; pass < 3; ++pass) {
            content.setFrame({content.frame().origin.x, 0, contentWidth, height});
            content.layoutIfNeeded();
            double fit = content
                             .systemLayoutSizeFittingSize({contentWidth, 0}, LayoutPriorityRequired,
                                                          LayoutPriorityFittingSizeLevel)
                             .height;
            if (fit == height) break;
            height = fit;
        }
        return {width, height};
    }
    double h = 0;
    double textWidth = contentWidth - 2 * kTableViewCellMargin;
    if (textLabel_) h += textLabel_->sizeThatFits({textWidth, 0}).height;
    // In the value styles the detail label sits beside the text, so only Subtitle adds its height.
    if (detailTextLabel_ && style_ == TableViewCellStyle::Subtitle)
        h += detailTextLabel_->sizeThatFits({textWidth, 0}).height;
    // Text heights of 20 and 15 give 35 + 22 = 57; a single 20 point line gives 42 and is raised
    // to 44. Images add nothing, since layoutSubviews shrinks them to the row.
    return {width, std::max(kDefaultHeight, h + 2 * kVerticalPadding)};
}

}  // namespace ui
