#pragma once
// The installation's channel at the messaging service: its identifier, tag groups and
// attributes. Edits need the tags-and-attributes feature; without it they are dropped.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace services {

namespace internal {
class AirshipCore;
}

class TagGroupsEditor {
public:
    void setTags(std::vector<std::string> tags, std::string_view group);
    void addTags(std::vector<std::string> tags, std::string_view group);
    void removeTags(std::vector<std::string> tags, std::string_view group);
    foundation::Value operations() const { return ops_; }

private:
    foundation::Value ops_ = foundation::Value::array();
};

class AttributesEditor {
public:
    void setString(std::string_view value, std::string_view attribute);
    void setNumber(double value, std::string_view attribute);
    void removeAttribute(std::string_view attribute);
    foundation::Value operations() const { return ops_; }

private:
    foundation::Value ops_ = foundation::Value::array();
};

class Channel {
public:
    explicit Channel(internal::AirshipCore& core) : core_(core) {}
    // Empty until the service created the channel.
    std::string identifier() const;
    void editTagGroups(const std::function<void(TagGroupsEditor&)>& edit);
    void editAttributes(const std::function<void(AttributesEditor&)>& edit);

private:
    internal::AirshipCore& core_;
};

}  // namespace services
