#pragma once
// The actions a row shows when swiped from one edge; the first one runs on a full swipe.
#include <memory>
#include <vector>

#include "ui/ContextualAction.h"

namespace ui {

class SwipeActionsConfiguration {
public:
    using Ptr = std::shared_ptr<SwipeActionsConfiguration>;
    static Ptr create(std::vector<ContextualAction::Ptr> actions) {
        return std::make_shared<SwipeActionsConfiguration>(std::move(actions));
    }
    explicit SwipeActionsConfiguration(std::vector<ContextualAction::Ptr> actions)
        : actions_(std::move(actions)) {}

    const std::vector<ContextualAction::Ptr>& actions() const { return actions_; }
    bool performsFirstActionWithFullSwipe() const { return fullSwipe_; }
    void setPerformsFirstActionWithFullSwipe(bool v) { fullSwipe_ = v; }

private:
    std::vector<ContextualAction::Ptr> actions_;
    bool fullSwipe_ = true;
};

}  // namespace ui
