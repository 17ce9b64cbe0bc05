/*
 * Keeps one process-wide copied string, stored before the desktop writer is tried, so a refusal
 * loses nothing here.
 */
#include "ui/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

void Pasteboard::setString(std::string text) {
    string_ = text;
    ++changeCount_;
    reachedDesktop_ = writer_ && writer_(text);
}

void Pasteboard::resetForTesting() {
    string_.reset();
    changeCount_ = 0;
    reachedDesktop_ = false;
}

}  // namespace ui
