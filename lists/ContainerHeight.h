#pragma once
// A list module's container held at the height of its content.
#include <memory>

namespace ui {
class LayoutConstraint;
class View;
}  // namespace ui

namespace tunora {

// Holds `container` at `height` through `constraint`, made on first use and again when the
// module moved to another container (`constrained`). A container that its page already places
// by frames (a details page lays its modules out itself) takes its height from its page: a
// required constraint there would fight the frame, so none is kept on it; a height that moved
// asks the page (the nearest view controller's view) to lay its modules out again.
void holdContainerHeight(ui::View* container, double height,
                         std::shared_ptr<ui::LayoutConstraint>& constraint, ui::View*& constrained);

}  // namespace tunora
