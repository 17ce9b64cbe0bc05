#pragma once
// The base of the car's templates: what a tab shows for it (title and image) and a value the
// application hangs on it. Any change of a template or of an item in it is announced
// through templatesChanged(), so that a head unit draws again.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace ui {
class Image;
}

namespace car {

class Template : public std::enable_shared_from_this<Template> {
public:
    using Ptr = std::shared_ptr<Template>;
    virtual ~Template() = default;
    virtual const char* className() const = 0;

    const std::string& tabTitle() const { return tabTitle_; }
    void setTabTitle(std::string title);
    const std::shared_ptr<ui::Image>& tabImage() const { return tabImage_; }
    void setTabImage(std::shared_ptr<ui::Image> image);
    const foundation::Value& userInfo() const { return userInfo_; }
    void setUserInfo(foundation::Value value) { userInfo_ = std::move(value); }

private:
    std::string tabTitle_;
    std::shared_ptr<ui::Image> tabImage_;
    foundation::Value userInfo_;
};

// Everyone who draws templates hears of changes here; the returned id removes the listener.
int addChangeListener(std::function<void()> listener);
void removeChangeListener(int id);
void templatesChanged();

}  // namespace car
