/*
 * Collects edits to tag groups and attributes as a list of operations and passes each batch to the
 * core as one upload. An editor lives only for the duration of the caller's function, which fills
 * it synchronously; its operations keep the order of the calls. Both kinds of upload name the
 * tags-and-attributes feature they depend on.
 */
#include "services/Channel.h"

#include "services/internal/AirshipCore.h"

namespace services {

namespace {
// Adding the tags "a" and "b" to the group "g" gives op "add", group "g" and tags ["a", "b"].
foundation::Value tagOp(const char* op, const std::vector<std::string>& tags,
                        std::string_view group) {
    foundation::Value list = foundation::Value::array();
    for (const auto& t : tags) list.append(t);
    return foundation::Value::dictionary({{"op", op}, {"group", group}, {"tags", list}});
}
}  // namespace

void TagGroupsEditor::setTags(std::vector<std::string> tags, std::string_view group) {
    ops_.append(tagOp("set", tags, group));
}
void TagGroupsEditor::addTags(std::vector<std::string> tags, std::string_view group) {
    ops_.append(tagOp("add", tags, group));
}
void TagGroupsEditor::removeTags(std::vector<std::string> tags, std::string_view group) {
    ops_.append(tagOp("remove", tags, group));
}

void AttributesEditor::setString(std::string_view value, std::string_view attribute) {
    ops_.append(
        foundation::Value::dictionary({{"op", "set"}, {"key", attribute}, {"value", value}}));
}
// Uses the same "set" operation as text; only the type of the value tells the two apart.
void AttributesEditor::setNumber(double value, std::string_view attribute) {
    ops_.append(
        foundation::Value::dictionary({{"op", "set"}, {"key", attribute}, {"value", value}}));
}
void AttributesEditor::removeAttribute(std::string_view attribute) {
    ops_.append(foundation::Value::dictionary({{"op", "remove"}, {"key", attribute}}));
}

std::string Channel::identifier() const { return core_.channelId; }

// The editor is passed by reference and gone on return, so the function must not keep it. A
// function that edits nothing still hands over an empty list.
void Channel::editTagGroups(const std::function<void(TagGroupsEditor&)>& edit) {
    TagGroupsEditor editor;
    edit(editor);
    core_.upload("tag_groups", foundation::Value::dictionary({{"operations", editor.operations()}}),
                 AirshipFeatureTagsAndAttributes);
}

void Channel::editAttributes(const std::function<void(AttributesEditor&)>& edit) {
    AttributesEditor editor;
    edit(editor);
    core_.upload("attributes", foundation::Value::dictionary({{"operations", editor.operations()}}),
                 AirshipFeatureTagsAndAttributes);
}

}  // namespace services
