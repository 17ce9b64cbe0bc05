/*
 * Passes one registration call on to three list controllers in turn, and keeps no state of its
 * own.
 */
#include "lists/ListScenes.h"

#include "lists/PlayableTableVC.h"
#include "lists/StandardTableViewController.h"
#include "lists/TileModuleViewController.h"

namespace tunora {

void ListScenes::registerScenes() {
    PlayableTableVC::registerScenes();
    StandardTableViewController::registerScenes();
    TileModuleViewController::registerScenes();
}

}  // namespace tunora
