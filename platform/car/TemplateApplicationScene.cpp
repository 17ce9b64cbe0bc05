#include "car/TemplateApplicationScene.h"

namespace car {

void TemplateApplicationScene::connect() {
    if (controller_) return;
    controller_ = InterfaceController::create();
    if (delegate_)
        delegate_->templateApplicationSceneDidConnectInterfaceController(*this, controller_);
    templatesChanged();
}

void TemplateApplicationScene::disconnect() {
    if (!controller_) return;
    auto controller = std::move(controller_);
    controller_.reset();
    if (delegate_)
        delegate_->templateApplicationSceneDidDisconnectInterfaceController(*this, controller);
    templatesChanged();
}

}  // namespace car
