/*
 * Finds the application's scene delegate by class name and runs the life of a car connection.
 * Classes must be registered before makeDelegateForRole looks them up. Connecting and
 * disconnecting each update the controller first, then tell the delegate, and finally announce a
 * change for redrawing.
 */
#include "car/TemplateApplicationScene.h"

#include <map>

#include "foundation/Bundle.h"
#include "foundation/Log.h"

namespace car {

namespace {
std::map<std::string, TemplateApplicationScene::DelegateFactory>& classes() {
    static std::map<std::string, TemplateApplicationScene::DelegateFactory> c;
    return c;
}
}  // namespace

void TemplateApplicationScene::registerDelegateClass(const std::string& className,
                                                     DelegateFactory factory) {
    // Registering a name again replaces its earlier factory.
    classes()[className] = std::move(factory);
}

std::shared_ptr<TemplateApplicationSceneDelegate> TemplateApplicationScene::makeDelegateForRole(
    std::string_view role) {
    const auto manifest =
        foundation::Bundle::mainBundle().objectForInfoDictionaryKey("UIApplicationSceneManifest");
    const auto& configurations = manifest["UISceneConfigurations"][role];
    // Takes the first configuration whose class has a factory; each unmatched name before it is
    // logged and passed over.
    for (std::size_t i = 0; i < configurations.count(); ++i) {
        const std::string name = configurations[i]["UISceneDelegateClassName"].stringValue();
        if (auto it = classes().find(name); it != classes().end() && it->second)
            return it->second();
        foundation::Logger("car", "Scene").error("No scene delegate class named " + name);
    }
    return nullptr;
}

void TemplateApplicationScene::connect() {
    if (controller_) return;
    // Stored before the delegate is called, so it already finds the scene connected and can set a
    // root template.
    controller_ = InterfaceController::create();
    if (delegate_)
        delegate_->templateApplicationSceneDidConnectInterfaceController(*this, controller_);
    templatesChanged();
}

void TemplateApplicationScene::disconnect() {
    if (!controller_) return;
    // The local pointer keeps the controller alive for the delegate's farewell, while the scene
    // already counts as disconnected and a nested disconnect does nothing.
    auto controller = std::move(controller_);
    controller_.reset();
    if (delegate_)
        delegate_->templateApplicationSceneDidDisconnectInterfaceController(*this, controller);
    templatesChanged();
}

}  // namespace car
