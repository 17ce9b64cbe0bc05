#pragma once
// The main screen: its bounds in points and its scale (a phone of 390 x 844 at 2x unless
// the host or a test says otherwise).
#include "ui/Geometry.h"
#include "ui/TraitCollection.h"

namespace ui {

class Screen {
public:
    static Screen& mainScreen();
    Rect bounds() const { return bounds_; }
    double scale() const { return scale_; }
    UserInterfaceIdiom idiom() const { return idiom_; }
    void setBounds(const Rect& bounds) { bounds_ = bounds; }
    void setScale(double scale) { scale_ = scale; }
    void setIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    // Where a window's size classes change as it is resized: horizontally regular from
    // this width, vertically compact below this height (points). The defaults put a phone
    // in portrait at compact × regular, a phone in landscape at compact height, and a
    // tablet-wide or desktop-wide window at regular width.
    double regularWidthFrom() const { return regularWidthFrom_; }
    double compactHeightBelow() const { return compactHeightBelow_; }
    void setSizeClassThresholds(double regularWidthFrom, double compactHeightBelow) {
        regularWidthFrom_ = regularWidthFrom;
        compactHeightBelow_ = compactHeightBelow;
    }

private:
    Rect bounds_{0, 0, 390, 844};
    double scale_ = 2;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    double regularWidthFrom_ = 600;
    double compactHeightBelow_ = 500;
};

}  // namespace ui
