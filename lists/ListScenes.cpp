#include "lists/ListScenes.h"

#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"

namespace tunora {

void ListScenes::registerScenes() {
    PlayableTableVC::registerScenes();
    StandardTableViewController::registerScenes();
}

}  // namespace tunora
