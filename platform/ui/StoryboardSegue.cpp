/*
 * Turns a segue template into a live transition and runs it. make() resolves the destination, a
 * factory taking precedence over a scene name, and copies the template's settings; perform() then
 * pushes, presents, embeds or calls the custom code according to the kind. The destination is held
 * by shared pointer but the source by raw pointer, so the source must outlive the segue.
 */
#include "ui/StoryboardSegue.h"

#include "foundation/Log.h"
#include "ui/NavigationController.h"
#include "ui/Storyboard.h"
#include "ui/View.h"

namespace ui {

namespace {
const foundation::Logger& storyboardSegueLog() {
    static foundation::Logger logger("ui", "Storyboard");
    return logger;
}
}  // namespace

StoryboardSegue::StoryboardSegue(std::string identifier, ViewController& source,
                                 ViewController::Ptr destination, SegueKind kind)
    : identifier_(std::move(identifier)),
      source_(&source),
      destination_(std::move(destination)),
      kind_(kind) {}

StoryboardSegue::~StoryboardSegue() = default;

StoryboardSegue::Ptr StoryboardSegue::make(const SegueTemplate& t, ViewController& source) {
    ViewController::Ptr destination;
    if (t.makeDestination) {
        destination = t.makeDestination();
    } else if (!t.destination.empty()) {
        std::string name = t.storyboard;
        // A template that names no storyboard looks in the source's own, so scenes of one
        // storyboard can refer to each other by identifier alone.
        if (name.empty() && source.storyboard()) name = source.storyboard()->name();
        if (auto board = Storyboard::storyboardWithName(name))
            destination = board->instantiateViewControllerWithIdentifier(t.destination);
    }
    if (!destination) {
        storyboardSegueLog().error("segue '" + t.identifier + "' has no destination");
        return nullptr;
    }
    auto segue = std::make_shared<StoryboardSegue>(t.identifier, source, destination, t.kind);
    if (t.kind == SegueKind::Embed) {
        // Resolved here because perform() uses the container without checking it; an embed without
        // one yields no segue at all.
        segue->container_ = t.container ? t.container(source) : nullptr;
        if (!segue->container_) {
            storyboardSegueLog().error("embed segue '" + t.identifier + "' has no container view");
            return nullptr;
        }
    }
    segue->animated_ = t.animated;
    segue->style_ = t.presentationStyle;
    segue->custom_ = t.perform;
    return segue;
}

void StoryboardSegue::perform() {
    switch (kind_) {
        case SegueKind::Show:
            if (NavigationController* nav = source_->navigationController()) {
                nav->pushViewController(destination_, animated_);
                return;
            }
            // A navigation controller that isn't inside another one pushes on itself; any other
            // source without one presents instead.
            if (auto* self = dynamic_cast<NavigationController*>(source_)) {
                self->pushViewController(destination_, animated_);
                return;
            }
            source_->presentViewController(destination_, animated_);
            return;
        case SegueKind::Present:
            if (style_) destination_->setModalPresentationStyle(*style_);
            source_->presentViewController(destination_, animated_);
            return;
        case SegueKind::Embed: {
            // The child is added first, its view enters the container next and didMove comes last,
            // so the child is told only once it is in place.
            source_->addChildViewController(destination_);
            View::Ptr v = destination_->view();
            v->setFrame(container_->bounds());
            v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
            container_->addSubview(v);
            destination_->didMoveToParentViewController(source_);
            return;
        }
        case SegueKind::Custom:
            if (custom_) custom_(*this);
            return;
    }
}

}  // namespace ui
