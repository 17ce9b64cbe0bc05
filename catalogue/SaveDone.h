#pragma once
// Runs a caller's completion on every way out of a save's block (early returns included), so
// a caller that chains saves never waits for one that gave up.
#include <functional>
#include <utility>

namespace tunora {

struct SaveDone {
    std::function<void()> done;
    ~SaveDone() {
        if (done) done();
    }
};

}  // namespace tunora
