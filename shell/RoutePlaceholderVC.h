#pragma once
// PLACEHOLDER: stands in for a screen that a route reaches before that screen is built
// (the tag list, the sleep-timer and
// alarm screens). It keeps the scene it replaces and the configuration the route gave it,
// so the route can be checked; each is replaced when its screen registers the real scene.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Value.h"
#include "shell/PlayableDetailsInput.h"
#include "ui/ViewController.h"

namespace store {
class ManagedObject;
}

namespace tunora {

class RoutePlaceholderVC : public ui::ViewController, public PlayableDetailsInput {
public:
    using Ptr = std::shared_ptr<RoutePlaceholderVC>;
    // `scene` names what this stands for ("Radio/StationDetails",
    // "Radio/EpisodeDetails", ...).
    static Ptr create(std::string scene, bool showsLabel = true);
    RoutePlaceholderVC(std::string scene, bool showsLabel);
    const char* className() const override { return "RoutePlaceholderVC"; }

    const std::string& scene() const { return scene_; }
    // The route's configuration, by the property names of the real screen.
    const foundation::Value& arguments() const { return arguments_; }
    const foundation::Value& argument(std::string_view key) const { return arguments_[key]; }
    void setArgument(std::string_view key, foundation::Value value);
    // The catalogue object a detail page is set up with (stationMO, podcastMO, episodeMO).
    const std::shared_ptr<store::ManagedObject>& managedObject() const { return object_; }
    void setManagedObject(std::string_view key, std::shared_ptr<store::ManagedObject> object);
    void setStationMO(ObjectPtr o) override { setManagedObject("stationMO", std::move(o)); }
    void setPodcastMO(ObjectPtr o) override { setManagedObject("podcastMO", std::move(o)); }
    void setEpisodeMO(ObjectPtr o) override { setManagedObject("episodeMO", std::move(o)); }
    ObjectPtr shownObject() const override { return object_; }
    void setPlayAfterAppear(bool v) override { setArgument("playAfterAppear", v); }
    void setPlayInfoAfterAppear(foundation::Value v) override {
        setArgument("playInfoAfterAppear", std::move(v));
    }
    void setOrderedSetAfterAppear(std::vector<ObjectPtr> v) override {
        setArgument("orderedSetAfterAppear", static_cast<long long>(v.size()));
    }

protected:
    void loadView() override;

private:
    std::string scene_;
    bool showsLabel_;
    foundation::Value arguments_ = foundation::Value::dictionary();
    std::shared_ptr<store::ManagedObject> object_;
};

}  // namespace tunora
