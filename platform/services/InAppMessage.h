#pragma once
// An in-app message as campaigns schedule it: texts, buttons with their actions, and the
// extras dictionary of texts the application reads.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace services {

struct InAppMessageButtonInfo {
    std::string identifier;
    std::string label;
    // Action name and argument, in the order the campaign gave them.
    std::vector<std::pair<std::string, foundation::Value>> actions;
    // The argument of an action, null when the button has none of that name.
    foundation::Value action(std::string_view name) const;
    // The first action's name, empty when there is none.
    std::string firstActionName() const;
};

struct InAppMessage {
    std::string identifier;  // the schedule id
    std::string name;
    std::string title, body;
    std::vector<InAppMessageButtonInfo> buttons;
    foundation::Value extras = foundation::Value::dictionary();  // text values only

    // Reads a delivered message; an error names what is missing or of the wrong type.
    static foundation::Result<InAppMessage> fromJSON(const foundation::Value& json);
    std::string description() const;
};

struct InAppMessageResolution {
    enum class Type { ButtonClick, MessageClick, UserDismissed, Timed };
    Type type = Type::UserDismissed;
    std::optional<InAppMessageButtonInfo> buttonInfo;  // set for ButtonClick

    static InAppMessageResolution buttonClick(InAppMessageButtonInfo button) {
        return {Type::ButtonClick, std::move(button)};
    }
    static InAppMessageResolution messageClick() { return {Type::MessageClick, std::nullopt}; }
    static InAppMessageResolution userDismissed() { return {Type::UserDismissed, std::nullopt}; }
};

}  // namespace services
