#pragma once
// A row of a car list: its text and the value the application hangs on it (the kind of
// section it stands for). Rows are ListItem or ListImageRowItem.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace car {

class ListTemplateItem : public std::enable_shared_from_this<ListTemplateItem> {
public:
    using Ptr = std::shared_ptr<ListTemplateItem>;
    // A selection hands the row a completion that the application must call once done.
    using Completion = std::function<void()>;
    virtual ~ListTemplateItem() = default;
    virtual const char* className() const = 0;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const foundation::Value& userInfo() const { return userInfo_; }
    void setUserInfo(foundation::Value value) { userInfo_ = std::move(value); }

private:
    std::string text_;
    foundation::Value userInfo_;
};

}  // namespace car
