#pragma once
// The car's scene: its delegate hears the car connect and disconnect with the interface
// controller of that connection.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "car/InterfaceController.h"

namespace car {

class TemplateApplicationScene;

class TemplateApplicationSceneDelegate {
public:
    virtual ~TemplateApplicationSceneDelegate() = default;
    virtual void templateApplicationSceneDidConnectInterfaceController(
        TemplateApplicationScene& scene, const InterfaceController::Ptr& controller) = 0;
    virtual void templateApplicationSceneDidDisconnectInterfaceController(
        TemplateApplicationScene& scene, const InterfaceController::Ptr& controller) = 0;
};

class TemplateApplicationScene {
public:
    using DelegateFactory = std::function<std::shared_ptr<TemplateApplicationSceneDelegate>()>;
    // The application's classes by name, as its scene manifest names them.
    static void registerDelegateClass(const std::string& className, DelegateFactory factory);
    // The delegate the main bundle's scene manifest ("UIApplicationSceneManifest") names
    // for a role; none when the manifest names none or its class is not registered.
    static std::shared_ptr<TemplateApplicationSceneDelegate> makeDelegateForRole(
        std::string_view role);

    // The role name under which an application registers its scene delegate.
    static constexpr const char* kSessionRole = "TemplateApplicationSceneSessionRoleApplication";

    explicit TemplateApplicationScene(std::shared_ptr<TemplateApplicationSceneDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    const std::shared_ptr<TemplateApplicationSceneDelegate>& delegate() const { return delegate_; }
    const InterfaceController::Ptr& interfaceController() const { return controller_; }
    bool isConnected() const { return controller_ != nullptr; }

    // A car connects: a fresh interface controller goes to the delegate. Nothing when one
    // is connected already.
    void connect();
    // The car goes: the delegate hears it with the controller it had.
    void disconnect();

private:
    std::shared_ptr<TemplateApplicationSceneDelegate> delegate_;
    InterfaceController::Ptr controller_;
};

}  // namespace car
