#pragma once
// A horizontally paging scroll view whose pages hold tables: its drag waits until a table's
// own gesture has failed, so scrolling a list vertically inside a page wins over paging.
#include "ui/ScrollView.h"

namespace tunora {

class PagingScrollView : public ui::ScrollView {
public:
    using ui::ScrollView::ScrollView;
    const char* className() const override { return "PagingScrollView"; }
    bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(
        ui::GestureRecognizer& pan, ui::GestureRecognizer& other) override;
};

}  // namespace tunora
