#pragma once
// Spinning wheels of rows, one wheel per component, from a data source; a drag that comes
// to rest snaps to a row under the selection band and tells the delegate.
#include <optional>
#include <string>
#include <vector>

#include "ui/DelegateRef.h"
#include "ui/View.h"

namespace ui {

class PickerView;
class ScrollView;

class PickerViewDataSource : public DelegateBase {
public:
    virtual ~PickerViewDataSource() = default;
    virtual long numberOfComponentsInPickerView(PickerView&) = 0;
    virtual long pickerViewNumberOfRowsInComponent(PickerView&, long component) = 0;
};

class PickerViewDelegate : public DelegateBase {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> pickerViewTitleForRow(PickerView&, long /*row*/,
                                                             long /*component*/) {
        return std::nullopt;
    }
    virtual void pickerViewDidSelectRow(PickerView&, long /*row*/, long /*component*/) {}
    virtual double pickerViewRowHeightForComponent(PickerView&, long /*component*/) {
        return PickerViewDefaultRowHeight;
    }
    static constexpr double PickerViewDefaultRowHeight = 32;
};

class PickerView : public View {
public:
    using Ptr = std::shared_ptr<PickerView>;
    static Ptr create(const Rect& frame = {}) { return std::make_shared<PickerView>(frame); }
    explicit PickerView(const Rect& frame = {});
    ~PickerView() override;
    const char* className() const override { return "PickerView"; }

    // Not owned: they outlive the picker or clear themselves.
    PickerViewDataSource* dataSource() const { return dataSource_.get(); }
    void setDataSource(PickerViewDataSource* dataSource);
    PickerViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(PickerViewDelegate* delegate);

    long numberOfComponents() const { return static_cast<long>(wheels_.size()); }
    long numberOfRowsInComponent(long component) const;
    double rowHeightForComponent(long component) const;
    void reloadAllComponents();
    void reloadComponent(long component);

    // -1 when the component has no rows.
    long selectedRowInComponent(long component) const;
    // From code: the delegate is not told.
    void selectRow(long row, long component, bool animated);

    // The wheel of a component (a scroll view), for tests that drag it.
    ScrollView* wheelForComponent(long component) const;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void layoutSubviews() override;

    static constexpr double kHeight = 216;

private:
    class WheelView;
    friend class WheelView;
    void wheelDidSettle(long component);
    long rowAtOffset(long component) const;
    std::optional<std::string> titleForRow(long row, long component) const;
    void layoutWheel(long component);

    DelegateRef<PickerViewDataSource> dataSource_;
    DelegateRef<PickerViewDelegate> delegate_;
    std::vector<std::shared_ptr<WheelView>> wheels_;
    std::vector<long> rows_, selected_;
};

}  // namespace ui
