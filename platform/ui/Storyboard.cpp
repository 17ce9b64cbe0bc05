/*
 * Maps storyboard and scene names to factories and builds view controllers from them. Registration
 * fills one process-wide table; storyboardWithName returns an object that holds just a name, so
 * each lookup sees the table as it is at that moment.
 */
#include "ui/Storyboard.h"

#include <map>

#include "foundation/Log.h"

namespace ui {

namespace {
struct Registry {
    // An initial scene is stored by identifier only, so it may be set before that scene is
    // registered.
    std::map<std::string, std::map<std::string, Storyboard::Factory>> scenes;
    std::map<std::string, std::string> initial;
};
Registry& registry() {
    // Built on first use, so static initialisers in other source files can register scenes in any
    // order.
    static Registry r;
    return r;
}
const foundation::Logger& storyboardLog() {
    static foundation::Logger logger("ui", "Storyboard");
    return logger;
}
}  // namespace

void Storyboard::registerScene(const std::string& storyboard, const std::string& identifier,
                               Factory factory) {
    registry().scenes[storyboard][identifier] = std::move(factory);
}

void Storyboard::setInitialScene(const std::string& storyboard, const std::string& identifier) {
    registry().initial[storyboard] = identifier;
}

void Storyboard::unregisterStoryboard(const std::string& storyboard) {
    registry().scenes.erase(storyboard);
    registry().initial.erase(storyboard);
}

bool Storyboard::hasScene(const std::string& storyboard, const std::string& identifier) {
    auto it = registry().scenes.find(storyboard);
    return it != registry().scenes.end() && it->second.count(identifier) != 0;
}

Storyboard::Ptr Storyboard::storyboardWithName(const std::string& name) {
    if (!registry().scenes.count(name)) {
        storyboardLog().error("no storyboard named '" + name + "'");
        return nullptr;
    }
    return std::make_shared<Storyboard>(name);
}

ViewController::Ptr Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) {
    auto& scenes = registry().scenes[name_];
    auto it = scenes.find(identifier);
    if (it == scenes.end() || !it->second) {
        storyboardLog().error("storyboard '" + name_ + "' has no scene '" + identifier + "'");
        return nullptr;
    }
    // Copied: a factory may register scenes while it runs.
    Factory factory = it->second;
    ViewController::Ptr vc = factory();
    // shared_from_this needs the storyboard to be owned by a shared_ptr, as storyboardWithName
    // arranges. A null result from the factory is passed on.
    if (vc) vc->storyboard_ = shared_from_this();
    return vc;
}

ViewController::Ptr Storyboard::instantiateInitialViewController() {
    auto it = registry().initial.find(name_);
    // Having no initial scene gives null without a log entry, unlike an unknown identifier.
    if (it == registry().initial.end()) return nullptr;
    return instantiateViewControllerWithIdentifier(it->second);
}

std::vector<std::string> Storyboard::identifiers() const {
    std::vector<std::string> out;
    // The map is ordered, so identifiers come out sorted, not in order of registration.
    for (auto& [id, f] : registry().scenes[name_]) out.push_back(id);
    return out;
}

}  // namespace ui
