/*
 * Turns a delivered JSON value into an InAppMessage and answers lookups on a button's ordered
 * actions. Parsing stops at the first problem and returns an error naming it, so a caller gets
 * either a complete message or none.
 */
#include "services/InAppMessage.h"

#include "services/internal/ServiceHTTP.h"

namespace services {

std::string InAppMessageButtonInfo::firstActionName() const {
    return actions.empty() ? std::string() : actions.front().first;
}

// Scans in campaign order, so when a name occurs twice the first argument wins.
foundation::Value InAppMessageButtonInfo::action(std::string_view name) const {
    for (const auto& [n, v] : actions)
        if (n == name) return v;
    return {};
}

foundation::Result<InAppMessage> InAppMessage::fromJSON(const foundation::Value& json) {
    auto malformed = [](std::string what) {
        return internal::serviceError(internal::kServiceErrorMalformed, "In-app message: " + what);
    };
    if (!json.isDictionary()) return malformed("not an object");
    InAppMessage m;
    if (!json["id"].isString() || json["id"].string().empty()) return malformed("no id");
    m.identifier = json["id"].string();
    // These three texts may each be missing, which leaves the field empty, but a wrong type is
    // refused: a title of 7 gives the error "title is not a text".
    for (auto [key, out] :
         {std::pair{"name", &m.name}, std::pair{"title", &m.title}, std::pair{"body", &m.body}}) {
        const auto& v = json[key];
        if (v.isNil()) continue;
        if (!v.isString()) return malformed(std::string(key) + " is not a text");
        *out = v.string();
    }
    // A name alone is not enough, since the name is not shown on the default screen.
    if (m.title.empty() && m.body.empty()) return malformed("neither title nor body");
    if (!json["buttons"].isNil()) {
        if (!json["buttons"].isArray()) return malformed("buttons is not a list");
        for (const auto& b : json["buttons"].arrayValue()) {
            if (!b.isDictionary() || !b["id"].isString() || !b["label"].isString())
                return malformed("a button without id or label");
            InAppMessageButtonInfo info{b["id"].string(), b["label"].string()};
            // Actions come as an ordered list of {"name", "value"}, since the first one counts.
            const auto& actions = b["actions"];
            if (actions.isArray()) {
                for (const auto& a : actions.arrayValue()) {
                    if (!a.isDictionary() || !a["name"].isString() || a["name"].string().empty())
                        return malformed("an action without a name");
                    // The argument may be of any type, or null when "value" is missing; code that
                    // uses an action has to check the type itself.
                    info.actions.emplace_back(a["name"].string(), a["value"]);
                }
            } else if (!actions.isNil()) {
                return malformed("button actions are not a list");
            }
            m.buttons.push_back(std::move(info));
        }
    }
    // Unlike the texts and buttons, a wrong type inside extras does not fail the message: {"a":
    // "x", "b": 3} keeps only "a". Only extras that is neither an object nor null is refused.
    if (json["extras"].isDictionary()) {
        // Campaigns fill extras with texts; anything else is left out.
        for (const auto& [k, v] : json["extras"].dictionaryValue())
            if (v.isString()) m.extras.set(k, v);
    } else if (!json["extras"].isNil()) {
        return malformed("extras is not an object");
    }
    return m;
}

std::string InAppMessage::description() const {
    return "<InAppMessage " + identifier + " \"" + name + "\">";
}

}  // namespace services
