#pragma once
// A search field with an optional cancel button and an optional scope bar under it. Edits
// from the keyboard pass the delegate; text set from code tells only the owning search
// controller (which updates its results).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/TextField.h"
#include "ui/View.h"

namespace ui {

class Button;
class SearchBar;
class SegmentedControl;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual bool searchBarShouldChangeTextInRange(SearchBar&, TextRange, std::string_view) {
        return true;
    }
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
    virtual void searchBarSelectedScopeButtonIndexDidChange(SearchBar&, long /*index*/) {}
};

class SearchBar : public View, private TextFieldDelegate {
public:
    using Ptr = std::shared_ptr<SearchBar>;
    // Colours of new bars; every new bar starts with appearance().
    struct Appearance {
        std::optional<Color> barTintColor;
        std::optional<Color> tintColor;
        std::optional<Color> textFieldBackgroundColor;
        std::optional<Color> textColor;
        std::optional<Font> font;
        Image::Ptr searchIcon;
    };
    static Appearance& appearance();

    static Ptr create(const Rect& frame = {}) { return std::make_shared<SearchBar>(frame); }
    explicit SearchBar(const Rect& frame = {});
    ~SearchBar() override;
    const char* className() const override { return "SearchBar"; }

    const std::string& text() const;
    void setText(std::string_view text);
    const std::string& placeholder() const;
    void setPlaceholder(std::string_view placeholder);
    // The field itself, for styling and accessibility.
    const std::shared_ptr<TextField>& searchTextField() const { return field_; }

    std::optional<Color> barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<Color> color);
    // The magnifier at the left of the field.
    const Image::Ptr& searchIcon() const { return icon_; }
    void setSearchIcon(Image::Ptr image);

    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }

    const std::vector<std::string>& scopeButtonTitles() const { return scopeTitles_; }
    void setScopeButtonTitles(std::vector<std::string> titles);
    // From code the delegate is not told.
    long selectedScopeButtonIndex() const { return selectedScope_; }
    void setSelectedScopeButtonIndex(long index);
    bool showsScopeBar() const { return showsScope_; }
    void setShowsScopeBar(bool shows);
    // Null until there are scope titles.
    const std::shared_ptr<SegmentedControl>& scopeBar() const { return scopeBar_; }

    // Not owned.
    SearchBarDelegate* delegate() const { return delegate_; }
    void setDelegate(SearchBarDelegate* delegate) { delegate_ = delegate; }

    // Focus lives in the field.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const;
    bool isEditing() const;

    // The person taps the cancel button or picks a scope (tests call these).
    void tapCancelButton();
    void selectScope(long index);

    // For the owning search controller: told of every text and scope change.
    void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }
    // For the owning search controller: editing began (after the delegate agreed).
    void setBeginEditingObserver(std::function<void()> o) { beginObserver_ = std::move(o); }
    // For the owning search controller: the cancel button was tapped (after the delegate).
    void setCancelObserver(std::function<void()> o) { cancelObserver_ = std::move(o); }

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

    static constexpr double kBarHeight = 56;
    static constexpr double kScopeBarHeight = 44;

private:
    bool textFieldShouldBeginEditing(TextField&) override;
    void textFieldDidBeginEditing(TextField&) override;
    bool textFieldShouldEndEditing(TextField&) override;
    void textFieldDidEndEditing(TextField&) override;
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange range,
                                                std::string_view replacement) override;
    bool textFieldShouldReturn(TextField&) override;
    void fieldEdited();
    void changed() {
        if (observer_) observer_();
    }

    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancelButton_;
    std::shared_ptr<SegmentedControl> scopeBar_;
    std::vector<std::string> scopeTitles_;
    long selectedScope_ = 0;
    bool showsScope_ = false, showsCancel_ = false;
    std::optional<Color> barTint_;
    Image::Ptr icon_;
    SearchBarDelegate* delegate_ = nullptr;
    std::function<void()> observer_, beginObserver_, cancelObserver_;
};

}  // namespace ui
