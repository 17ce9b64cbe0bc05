#include "screens/settings/DebugVC.h"

#include "toolkit/UIColorRadio.h"
#include "ui/Screen.h"
#include "ui/View.h"

namespace tunora {

void DebugVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    setView(root);
}

}  // namespace tunora
