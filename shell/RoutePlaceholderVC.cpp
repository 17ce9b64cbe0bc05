#include "shell/RoutePlaceholderVC.h"

#include "store/ManagedObject.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Label.h"
#include "ui/Screen.h"

namespace tunora {

RoutePlaceholderVC::Ptr RoutePlaceholderVC::create(std::string scene, bool showsLabel) {
    return std::make_shared<RoutePlaceholderVC>(std::move(scene), showsLabel);
}

RoutePlaceholderVC::RoutePlaceholderVC(std::string scene, bool showsLabel)
    : scene_(std::move(scene)), showsLabel_(showsLabel) {}

void RoutePlaceholderVC::setArgument(std::string_view key, foundation::Value value) {
    arguments_.set(key, std::move(value));
}

void RoutePlaceholderVC::setManagedObject(std::string_view key,
                                          std::shared_ptr<store::ManagedObject> object) {
    object_ = std::move(object);
    setArgument(key, object_ ? foundation::Value(object_->valueForKey(
                                   object_->entityName() == "PodcastEpisode" ? "id" : "subdomain"))
                             : foundation::Value());
    if (object_) {
        const auto name =
            object_->valueForKey(object_->entityName() == "PodcastEpisode" ? "title" : "name");
        if (!name.stringValue().empty()) setTitle(name.stringValue());
    }
}

void RoutePlaceholderVC::loadView() {
    auto root = ui::View::create(ui::Screen::mainScreen().bounds());
    root->setBackgroundColor(UIColorRadio::grey0Color());
    if (showsLabel_) {
        auto label = std::make_shared<ui::Label>();
        const auto name = arguments_["listName"].stringValue();
        label->setText(name.empty() ? (title().empty() ? scene_ : title()) : name);
        label->setFont(UIFontRadio::tnr_bodyTextFontBold());
        label->setTextColor(UIColorRadio::tnr_highlightTextColor());
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setNumberOfLines(0);
        const auto b = root->bounds();
        label->setFrame({16, b.height() / 2 - 40, b.width() - 32, 80});
        label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root->addSubview(label);
    }
    setView(root);
}

}  // namespace tunora
