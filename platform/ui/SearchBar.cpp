/*
 * Joins a text field, a cancel button and an optional scope bar, and turns their events into calls
 * on one search delegate. The bar is the field's delegate and passes each editing question on,
 * answering yes when it has no delegate itself. Edits in the field and scope choices tell the
 * delegate first and then run changed(); the setters for text and scope run changed() without a
 * delegate call. Layout reads the cancel and scope flags, so their setters ask for a new pass.
 */
#include "ui/SearchBar.h"

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Layer.h"
#include "ui/SegmentedControl.h"

namespace ui {

namespace {
constexpr double kSearchBarMargin = 8;
constexpr double kFieldHeight = 36;
constexpr double kCancelWidth = 64;
constexpr double kTextLeading = 8;  // text and placeholder start this far in when no icon
}  // namespace

// Shared defaults that the constructor reads, so a change shows on bars built afterwards.
SearchBar::Appearance& SearchBar::appearance() {
    static Appearance a;
    return a;
}

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    field_ = TextField::create();
    field_->setDelegate(this);
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setKeyboardType(KeyboardType::WebSearch);
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field_->setBackgroundColor(Color::fieldBackground());
    field_->layer()->setCornerRadius(10);
    field_->setLeftViewMode(TextFieldViewMode::Always);
    field_->addTarget(this, ControlEventEditingChanged,
                      [this](Control&, unsigned) { fieldEdited(); });
    addSubview(field_);

    cancelButton_ = Button::create();
    cancelButton_->setTitle(std::string("Cancel"));
    cancelButton_->setHidden(true);
    cancelButton_->addTarget(this, ControlEventTouchUpInside,
                             [this](Control&, unsigned) { tapCancelButton(); });
    addSubview(cancelButton_);

    // Applied after the built-in look, so a value that is set wins and an unset one leaves the
    // default.
    const Appearance& a = appearance();
    if (a.barTintColor) setBarTintColor(a.barTintColor);
    if (a.tintColor) setTintColor(a.tintColor);
    if (a.textFieldBackgroundColor) field_->setBackgroundColor(a.textFieldBackgroundColor);
    if (a.textColor) field_->setTextColor(*a.textColor);
    if (a.font) field_->setFont(*a.font);
    // Called even without an icon, because that case installs the spacer before the text.
    setSearchIcon(a.searchIcon);
}

// The controls are shared and may outlive the bar, while their handlers hold a plain `this`, so
// each tie is cut here.
SearchBar::~SearchBar() {
    field_->setDelegate(nullptr);
    field_->removeTarget(this, ControlEventAllEvents);
    cancelButton_->removeTarget(this, ControlEventAllEvents);
    if (scopeBar_) scopeBar_->removeTarget(this, ControlEventAllEvents);
}

const std::string& SearchBar::text() const { return field_->text(); }

void SearchBar::setText(std::string_view text) {
    // Setting the same text again does not count as a change.
    if (text == field_->text()) return;
    field_->setText(text);
    changed();
}

const std::string& SearchBar::placeholder() const { return field_->placeholder(); }

void SearchBar::setPlaceholder(std::string_view placeholder) {
    field_->setPlaceholder(placeholder);
}

void SearchBar::setBarTintColor(std::optional<Color> color) {
    barTint_ = color;
    setBackgroundColor(color);
}

void SearchBar::setSearchIcon(Image::Ptr image) {
    icon_ = std::move(image);
    if (!icon_) {
        // An empty view as wide as the leading space keeps the text off the field's rounded edge.
        field_->setLeftView(std::make_shared<View>(Rect{0, 0, kTextLeading, 20}));
        return;
    }
    auto view = std::make_shared<ImageView>(icon_);
    view->setFrame({0, 0, 28, 20});
    view->setContentMode(ContentMode::Center);
    field_->setLeftView(view);
}

void SearchBar::setShowsCancelButton(bool shows, bool /*animated*/) {
    if (showsCancel_ == shows) return;
    showsCancel_ = shows;
    cancelButton_->setHidden(!shows);
    setNeedsLayout();
}

void SearchBar::setScopeButtonTitles(std::vector<std::string> titles) {
    scopeTitles_ = std::move(titles);
    // The scope bar is made on the first call and reused. It takes over showsScope_, which may
    // have been set before the bar existed.
    if (!scopeBar_) {
        scopeBar_ = SegmentedControl::create();
        scopeBar_->addTarget(this, ControlEventValueChanged, [this](Control&, unsigned) {
            selectScope(scopeBar_->selectedSegmentIndex());
        });
        scopeBar_->setHidden(!showsScope_);
        addSubview(scopeBar_);
    }
    scopeBar_->removeAllSegments();
    for (std::size_t i = 0; i < scopeTitles_.size(); ++i)
        scopeBar_->insertSegmentWithTitle(scopeTitles_[i], i);
    // With the third scope selected and only two titles left, the choice returns to the first.
    // This reset is not announced.
    if (selectedScope_ >= static_cast<long>(scopeTitles_.size())) selectedScope_ = 0;
    // Without titles there is no segment 0 to select, though selectedScope_ stays 0.
    scopeBar_->setSelectedSegmentIndex(scopeTitles_.empty() ? SegmentedControl::kNoSegment
                                                            : selectedScope_);
    setNeedsLayout();
}

void SearchBar::setSelectedScopeButtonIndex(long index) {
    if (index < 0 || index >= static_cast<long>(scopeTitles_.size()) || index == selectedScope_)
        return;
    // Stored before the segment moves, so if the control reports the change, selectScope finds the
    // index already selected and stops.
    selectedScope_ = index;
    if (scopeBar_) scopeBar_->setSelectedSegmentIndex(index);
    changed();
}

// The path for a user's choice, which unlike the setter tells the delegate.
void SearchBar::selectScope(long index) {
    if (index < 0 || index >= static_cast<long>(scopeTitles_.size())) return;
    // Brings the control into line when the call did not come from it. This precedes the repeat
    // check, so a control that has drifted is corrected even when the scope stays the same.
    if (scopeBar_ && scopeBar_->selectedSegmentIndex() != index)
        scopeBar_->setSelectedSegmentIndex(index);
    if (index == selectedScope_) return;
    selectedScope_ = index;
    if (delegate_) delegate_->searchBarSelectedScopeButtonIndexDidChange(*this, index);
    changed();
}

void SearchBar::setShowsScopeBar(bool shows) {
    if (showsScope_ == shows) return;
    showsScope_ = shows;
    if (scopeBar_) scopeBar_->setHidden(!shows);
    setNeedsLayout();
    // The scope bar adds to the height that sizeThatFits returns, so a container has to measure
    // again.
    invalidateIntrinsicContentSize();
}

// Focus belongs to the field; the bar passes requests and questions about it straight through.
bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }

bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

bool SearchBar::isFirstResponder() const { return field_->isFirstResponder(); }

bool SearchBar::isEditing() const { return field_->isEditing(); }

// The bar changes neither its text nor its focus here; the delegate, then the observer, decide
// what cancelling does.
void SearchBar::tapCancelButton() {
    if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
    if (cancelObserver_) cancelObserver_();
}

bool SearchBar::textFieldShouldBeginEditing(TextField&) {
    return !delegate_ || delegate_->searchBarShouldBeginEditing(*this);
}

void SearchBar::textFieldDidBeginEditing(TextField&) {
    if (delegate_) delegate_->searchBarTextDidBeginEditing(*this);
    if (beginObserver_) beginObserver_();
}

bool SearchBar::textFieldShouldEndEditing(TextField&) {
    return !delegate_ || delegate_->searchBarShouldEndEditing(*this);
}

void SearchBar::textFieldDidEndEditing(TextField&) {
    if (delegate_) delegate_->searchBarTextDidEndEditing(*this);
}

bool SearchBar::textFieldShouldChangeCharactersInRange(TextField&, TextRange range,
                                                       std::string_view replacement) {
    return !delegate_ || delegate_->searchBarShouldChangeTextInRange(*this, range, replacement);
}

bool SearchBar::textFieldShouldReturn(TextField&) {
    if (delegate_) delegate_->searchBarSearchButtonClicked(*this);
    // The return is accepted whether or not a delegate is set.
    return true;
}

void SearchBar::fieldEdited() {
    if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
    changed();
}

Size SearchBar::sizeThatFits(Size size) const {
    // Both conditions are needed: asking for the scope bar before any titles were given adds no
    // height.
    return {size.width, kBarHeight + (showsScope_ && scopeBar_ ? kScopeBarHeight : 0)};
}

void SearchBar::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    double right = b.width() - kSearchBarMargin;
    // Works inwards from the right. At a width of 390 the right edge is 382, the cancel button
    // starts at 318, and the field runs from 8 to 310, which is 302 wide; without the button it is
    // 374.
    if (showsCancel_) {
        cancelButton_->setFrame(
            {right - kCancelWidth, (kBarHeight - kFieldHeight) / 2, kCancelWidth, kFieldHeight});
        right -= kCancelWidth + kSearchBarMargin;
    }
    field_->setFrame({kSearchBarMargin, (kBarHeight - kFieldHeight) / 2,
                      std::max(0.0, right - kSearchBarMargin), kFieldHeight});
    // Framed even while hidden, so it is in place when it is shown.
    if (scopeBar_)
        scopeBar_->setFrame(
            {kSearchBarMargin, kBarHeight + (kScopeBarHeight - SegmentedControl::kHeight) / 2,
             std::max(0.0, b.width() - 2 * kSearchBarMargin), SegmentedControl::kHeight});
}

}  // namespace ui
