/*
 * Keeps a list of segments with one selected index, and lays out, draws and tracks touches from
 * them. All geometry comes from rectForSegmentAtIndex, which both hit testing and drawing use, so
 * what is touched matches what is seen. Edits to the list shift the selected index along with its
 * segment, keeping it either kNoSegment or a valid position. A touch is recorded when it goes down
 * and becomes a selection, with an event, only when it goes up inside; selection from code sends
 * none.
 */
#include "ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "ui/Touch.h"
#include "ui/internal/CairoUtil.h"
#include "ui/internal/TextLayout.h"

namespace ui {

namespace {
const Color kSegmentedControlTrackColor =
    Color::withDark(Color::rgb255(118, 118, 128, 0.12), Color::rgb255(118, 118, 128, 0.24));
const Color kSelectedColor = Color::withDark(Color::white(), Color::rgb255(99, 99, 102));
constexpr double kCornerRadius = 8;
constexpr double kSelectionInset = 2;
constexpr double kSegmentPadding = 12;

// Only builds the path; the caller sets the source and fills. The radius is limited to half the
// shorter side, so 8 on a 20 by 10 rectangle becomes 5. cairo_arc joins each arc to the previous
// point with a line, which draws the straight edges.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    radius = std::min(radius, std::min(r.size.width, r.size.height) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
}  // namespace

// The settings are copied in the constructor, so changing them affects only controls created
// later.
SegmentedControl::Appearance& SegmentedControl::appearance() {
    static Appearance a;
    return a;
}

SegmentedControl::SegmentedControl(std::vector<std::string> titles)
    : Control(Rect{}),
      selectedTint_(appearance().selectedSegmentTintColor),
      attributes_(appearance().titleTextAttributes) {
    if (appearance().backgroundColor) setBackgroundColor(appearance().backgroundColor);
    for (auto& t : titles) segments_.push_back({std::move(t), nullptr, true});
    // Only a control created with titles sizes itself; later edits leave the frame alone and just
    // invalidate the intrinsic size.
    if (!segments_.empty()) setFrame({{0, 0}, sizeThatFits({})});
}

SegmentedControl::~SegmentedControl() = default;

// For edits that can alter the content's width. Changes of selection or enabled state only need a
// redraw and skip this.
void SegmentedControl::changed() {
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, std::size_t index, bool) {
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + static_cast<long>(index),
                     {std::move(title), nullptr, true});
    // An insert at or before the selected segment pushes it right: with 1 selected, inserting at 1
    // makes it 2. kNoSegment is below every index and stays put.
    if (selected_ >= static_cast<long>(index)) ++selected_;
    changed();
}

void SegmentedControl::insertSegmentWithImage(Image::Ptr image, std::size_t index, bool) {
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + static_cast<long>(index),
                     {std::nullopt, std::move(image), true});
    if (selected_ >= static_cast<long>(index)) ++selected_;
    changed();
}

void SegmentedControl::removeSegmentAtIndex(std::size_t index, bool) {
    if (index >= segments_.size()) return;
    segments_.erase(segments_.begin() + static_cast<long>(index));
    long i = static_cast<long>(index);
    // Removing the selected segment clears the selection without sending an event; removing an
    // earlier one moves it left, so 3 becomes 2 after removing 1.
    if (selected_ == i)
        selected_ = kNoSegment;
    else if (selected_ > i)
        --selected_;
    changed();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    changed();
}

void SegmentedControl::setTitle(std::optional<std::string> title, std::size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].title = std::move(title);
    // A segment shows a title or an image, not both, so a new title drops the image. Passing no
    // title leaves the image in place; setImage mirrors this.
    if (segments_[segment].title) segments_[segment].image.reset();
    changed();
}

std::optional<std::string> SegmentedControl::titleForSegmentAtIndex(std::size_t segment) const {
    return segment < segments_.size() ? segments_[segment].title : std::nullopt;
}

void SegmentedControl::setImage(Image::Ptr image, std::size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].image = std::move(image);
    if (segments_[segment].image) segments_[segment].title.reset();
    changed();
}

Image::Ptr SegmentedControl::imageForSegmentAtIndex(std::size_t segment) const {
    return segment < segments_.size() ? segments_[segment].image : nullptr;
}

void SegmentedControl::setEnabled(bool enabled, std::size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].enabled = enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(std::size_t segment) const {
    return segment < segments_.size() && segments_[segment].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
    // With three segments, 3 or -5 ends up as kNoSegment, so drawing can use the stored index
    // unchecked.
    if (index < kNoSegment || index >= static_cast<long>(segments_.size())) index = kNoSegment;
    if (selected_ == index) return;
    selected_ = index;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentTintColor(std::optional<Color> color) {
    selectedTint_ = color;
    setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(const TextAttributes& attributes, unsigned state) {
    attributes_[state] = attributes;
    changed();
}

// Layers the defaults, then the normal state's attributes, then those of the given state, later
// ones winning. Font and colour start out filled in, which lets measuring and drawing dereference
// them.
TextAttributes SegmentedControl::titleTextAttributesForState(unsigned state) const {
    TextAttributes a;
    a.font = Font::systemFontOfSize(13, FontWeight::Medium);
    a.foregroundColor = Color::withDark(Color::black(), Color::white());
    if (auto it = attributes_.find(ControlStateNormal); it != attributes_.end())
        a.merge(it->second);
    if (state != ControlStateNormal)
        if (auto it = attributes_.find(state); it != attributes_.end()) a.merge(it->second);
    return a;
}

Rect SegmentedControl::rectForSegmentAtIndex(std::size_t segment) const {
    Rect b = bounds();
    // Also keeps the division below away from a count of zero.
    if (segments_.empty() || segment >= segments_.size()) return {};
    double w = b.size.width / static_cast<double>(segments_.size());
    return {b.origin.x + w * static_cast<double>(segment), b.origin.y, w, b.size.height};
}

long SegmentedControl::segmentAtPoint(Point p) const {
    if (!bounds().contains(p)) return kNoSegment;
    // Takes the first segment whose right edge lies beyond the point, so a shared edge belongs to
    // the segment on its right: with segments 100 wide, x = 100 gives 1.
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (p.x < rectForSegmentAtIndex(i).maxX()) return static_cast<long>(i);
    return kNoSegment;
}

Size SegmentedControl::sizeThatFits(Size) const {
    // Equal widths: every segment is as wide as the widest content.
    double widest = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const auto& s = segments_[i];
        double w = 0;
        if (s.title) {
            // Measured with the selected attributes whichever segment is selected, so picking
            // another one does not change the size.
            TextAttributes a = titleTextAttributesForState(ControlStateSelected);
            TextLayoutSpec spec;
            spec.text = AttributedString(*s.title, a);
            spec.font = *a.font;
            w = measureText(spec).size.width;
        } else if (s.image) {
            w = s.image->size().width;
        }
        widest = std::max(widest, w + 2 * kSegmentPadding);
    }
    // Contents 40 and 60 wide give 60 + 24 = 84 for each segment and 168 in total. Without
    // segments the width is 0 and the height stays kHeight.
    return {std::ceil(widest * static_cast<double>(segments_.size())), kHeight};
}

Size SegmentedControl::intrinsicContentSize() const { return sizeThatFits({}); }

bool SegmentedControl::beginTracking(const Touch& touch, const Event&) {
    touched_ = segmentAtPoint(touch.locationInView(this));
    return true;
}

void SegmentedControl::didTouchUpInside() {
    // The segment where the touch went down, if the finger is still on it.
    long index = touched_;
    // Cleared before the early returns, so a touch that selects nothing leaves no index behind.
    touched_ = kNoSegment;
    if (index == kNoSegment || !segments_[static_cast<std::size_t>(index)].enabled) return;
    if (index == selected_) return;
    // Stored before the event is sent, so handlers read the new index. Tapping the segment already
    // selected sends nothing.
    selected_ = index;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
}

// Paints back to front: track, selection, then titles and images, so the contents stay on top.
void SegmentedControl::draw(void* cairo, const Rect& b) const {
    Control::draw(cairo, b);
    auto* cr = static_cast<cairo_t*>(cairo);
    bool dark = traitCollection().isDark();
    double controlAlpha = isEnabled() ? 1 : 0.5;
    setSource(cr, kSegmentedControlTrackColor.resolved(dark), controlAlpha);
    roundedRect(cr, b, kCornerRadius);
    cairo_fill(cr);
    if (selected_ != kNoSegment) {
        Rect sel = rectForSegmentAtIndex(static_cast<std::size_t>(selected_))
                       .insetBy(kSelectionInset, kSelectionInset);
        setSource(cr, selectedTint_.value_or(kSelectedColor).resolved(dark), controlAlpha);
        // The radius shrinks by the inset, 8 - 2 = 6, which keeps the corners concentric with the
        // track's.
        roundedRect(cr, sel, kCornerRadius - kSelectionInset);
        cairo_fill(cr);
    }
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const auto& s = segments_[i];
        Rect r = rectForSegmentAtIndex(i);
        bool selected = static_cast<long>(i) == selected_;
        // Disabled wins over selected, so a selected segment that is disabled still gets its
        // selection shape but the disabled title attributes.
        unsigned state = !s.enabled || !isEnabled() ? ControlStateDisabled
                         : selected                 ? ControlStateSelected
                                                    : ControlStateNormal;
        // The two factors multiply: a disabled segment in a disabled control is drawn at 0.5 * 0.3
        // = 0.15.
        double alpha = controlAlpha * (s.enabled ? 1 : 0.3);
        if (s.title) {
            TextAttributes a = titleTextAttributesForState(state);
            // The text's own colour attribute is drawn as it stands: resolve a colour that
            // follows the style for this control's style first.
            const Color color = a.foregroundColor->resolved(dark);
            a.foregroundColor = color.withAlpha(color.a * alpha);
            TextLayoutSpec spec;
            spec.text = AttributedString(*s.title, a);
            spec.font = *a.font;
            spec.color = *a.foregroundColor;
            spec.alignment = TextAlignment::Center;
            spec.width = r.size.width - 2 * kSelectionInset;
            drawText(cr, spec, r.insetBy(kSelectionInset, 0), true);
        } else if (s.image) {
            Size sz = s.image->size();
            // Images keep their own size, centred in the segment, and are not scaled to fit.
            Rect ir{r.midX() - sz.width / 2, r.midY() - sz.height / 2, sz.width, sz.height};
            paintImage(cr, *s.image, ir, alpha);
        }
    }
}

}  // namespace ui
