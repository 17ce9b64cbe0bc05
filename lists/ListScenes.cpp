#include "lists/ListScenes.h"

#include "lists/PlayableTableVC.h"

namespace tunora {

void ListScenes::registerScenes() { PlayableTableVC::registerScenes(); }

}  // namespace tunora
