#pragma once
// A transition by identifier from a source controller to a destination built on demand:
// show (push on the navigation controller, else present), present, embed (a child in a
// container view, run when the source's view loads) or custom.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/ViewController.h"

namespace ui {

class View;
class StoryboardSegue;

enum class SegueKind { Show, Present, Embed, Custom };

// What a scene registers on its controller (ViewController::addSegue).
struct SegueTemplate {
    std::string identifier;
    SegueKind kind = SegueKind::Show;
    // The destination scene: `destination` in `storyboard` (the source's storyboard when
    // empty), or built by `makeDestination`.
    std::string storyboard;
    std::string destination;
    std::function<ViewController::Ptr()> makeDestination;
    // Embed: the view the destination's view fills.
    std::function<std::shared_ptr<View>(ViewController& source)> container;
    // Present: the destination's style (left as it is when unset).
    std::optional<ModalPresentationStyle> presentationStyle;
    bool animated = true;
    // Custom: performs the transition.
    std::function<void(StoryboardSegue&)> perform;
};

class StoryboardSegue {
public:
    using Ptr = std::shared_ptr<StoryboardSegue>;
    StoryboardSegue(std::string identifier, ViewController& source, ViewController::Ptr destination,
                    SegueKind kind);
    virtual ~StoryboardSegue();

    // Builds the destination of `segue` from `source`; null (logged) when it cannot.
    static Ptr make(const SegueTemplate& segue, ViewController& source);

    const std::string& identifier() const { return identifier_; }
    ViewController& sourceViewController() const { return *source_; }
    const ViewController::Ptr& destinationViewController() const { return destination_; }
    SegueKind kind() const { return kind_; }
    const std::shared_ptr<View>& containerView() const { return container_; }

    virtual void perform();

private:
    std::string identifier_;
    ViewController* source_;
    ViewController::Ptr destination_;
    SegueKind kind_;
    std::shared_ptr<View> container_;
    bool animated_ = true;
    std::optional<ModalPresentationStyle> style_;
    std::function<void(StoryboardSegue&)> custom_;
};

}  // namespace ui
