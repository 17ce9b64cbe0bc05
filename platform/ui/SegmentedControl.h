#pragma once
// A row of segments, each a title or an image; tapping an enabled segment selects it and
// sends value-changed. Title attributes and colours per state.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/AttributedString.h"
#include "ui/Control.h"
#include "ui/Image.h"

namespace ui {

class SegmentedControl : public Control {
public:
    using Ptr = std::shared_ptr<SegmentedControl>;
    // Settings every new control starts with.
    struct Appearance {
        std::optional<Color> selectedSegmentTintColor;
        std::optional<Color> backgroundColor;
        std::map<unsigned, TextAttributes> titleTextAttributes;
    };
    static Appearance& appearance();

    static Ptr create(std::vector<std::string> titles = {}) {
        return std::make_shared<SegmentedControl>(std::move(titles));
    }
    explicit SegmentedControl(std::vector<std::string> titles = {});
    ~SegmentedControl() override;
    const char* className() const override { return "SegmentedControl"; }

    static constexpr long kNoSegment = -1;

    std::size_t numberOfSegments() const { return segments_.size(); }
    void insertSegmentWithTitle(std::string title, std::size_t index, bool animated = false);
    void insertSegmentWithImage(Image::Ptr image, std::size_t index, bool animated = false);
    void removeSegmentAtIndex(std::size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(std::optional<std::string> title, std::size_t segment);
    std::optional<std::string> titleForSegmentAtIndex(std::size_t segment) const;
    void setImage(Image::Ptr image, std::size_t segment);
    Image::Ptr imageForSegmentAtIndex(std::size_t segment) const;
    void setEnabled(bool enabled, std::size_t segment);
    bool isEnabledForSegmentAtIndex(std::size_t segment) const;
    using Control::setEnabled;

    // kNoSegment or an index; from code no event is sent.
    long selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(long index);

    std::optional<Color> selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(std::optional<Color> color);
    // Per state (normal, selected, highlighted, disabled); missing fields fall back to
    // the normal state's, then the defaults.
    void setTitleTextAttributes(const TextAttributes& attributes, unsigned state);
    TextAttributes titleTextAttributesForState(unsigned state) const;

    // The segment under a point (own coordinates), or kNoSegment.
    long segmentAtPoint(Point point) const;
    Rect rectForSegmentAtIndex(std::size_t segment) const;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    bool hasContent() const override { return true; }
    void draw(void* cairo, const Rect& bounds) const override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    static constexpr double kHeight = 32;

protected:
    void didTouchUpInside() override;
    bool beginTracking(const Touch& touch, const Event& event) override;

private:
    struct Segment {
        std::optional<std::string> title;
        Image::Ptr image;
        bool enabled = true;
    };
    void changed();
    std::vector<Segment> segments_;
    long selected_ = kNoSegment;
    long touched_ = kNoSegment;
    std::optional<Color> selectedTint_;
    std::map<unsigned, TextAttributes> attributes_;
};

}  // namespace ui
