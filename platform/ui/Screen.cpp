/*
 * Holds the one shared screen, built on the first call.
 */
#include "ui/Screen.h"

namespace ui {

Screen& Screen::mainScreen() {
    static Screen screen;
    return screen;
}

}  // namespace ui
