#pragma once
// Internal: a recognizer delegate made of functions, for views that decide in code
// whether their own recognizers may begin or run beside others.
#include <functional>

#include "ui/GestureRecognizer.h"

namespace ui {

class GestureGate : public GestureRecognizerDelegate {
public:
    std::function<bool(GestureRecognizer&)> shouldBegin;
    std::function<bool(GestureRecognizer&, GestureRecognizer&)> simultaneously;
    std::function<bool(GestureRecognizer&, GestureRecognizer&)> requireFailureOf;

    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
        return !shouldBegin || shouldBegin(g);
    }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& g,
                                                        GestureRecognizer& other) override {
        return simultaneously && simultaneously(g, other);
    }
    bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(
        GestureRecognizer& g, GestureRecognizer& other) override {
        return requireFailureOf && requireFailureOf(g, other);
    }
};

}  // namespace ui
