#pragma once
// Scenes registered in code: (storyboard name, identifier) -> a factory that builds the
// controller, its view tree and outlets (through ViewController::setViewBuilder) and its
// segues, as a storyboard file would.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ViewController.h"

namespace ui {

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using Ptr = std::shared_ptr<Storyboard>;
    using Factory = std::function<ViewController::Ptr()>;

    // Registers (or replaces) a scene.
    static void registerScene(const std::string& storyboard, const std::string& identifier,
                              Factory factory);
    // The scene instantiateInitialViewController builds.
    static void setInitialScene(const std::string& storyboard, const std::string& identifier);
    // Removes every scene of a storyboard (tests).
    static void unregisterStoryboard(const std::string& storyboard);
    // Whether a scene is registered under that storyboard and identifier.
    static bool hasScene(const std::string& storyboard, const std::string& identifier);
    // Null when no scene has been registered under `name`.
    static Ptr storyboardWithName(const std::string& name);

    const std::string& name() const { return name_; }
    // Null (and an error in the log) for an unknown identifier.
    ViewController::Ptr instantiateViewControllerWithIdentifier(const std::string& identifier);
    ViewController::Ptr instantiateInitialViewController();
    std::vector<std::string> identifiers() const;

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

}  // namespace ui
