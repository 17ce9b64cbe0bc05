/*
 * Collects an entity's attributes, relationships and compound indexes through chained add calls
 * and finds them again by name or position. Name lookups are linear scans that give the first
 * match, and the pointer lookups build on the index lookups. Destinations and inverses are not
 * worked out here: the model fills two lists that run parallel to the relationships, and the
 * queries for them need that done first.
 */
#include "store/EntityDescription.h"

#include <utility>

namespace store {

const char* attributeTypeName(AttributeType type) {
    switch (type) {
        case AttributeType::String:
            return "string";
        case AttributeType::Boolean:
            return "boolean";
        case AttributeType::Integer16:
            return "integer16";
        case AttributeType::Integer32:
            return "integer32";
        case AttributeType::Integer64:
            return "integer64";
        case AttributeType::Double:
            return "double";
        case AttributeType::Date:
            return "date";
        case AttributeType::Binary:
            return "binary";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

EntityDescription::EntityDescription(std::string name) : name_(std::move(name)) {}

EntityDescription& EntityDescription::addAttribute(AttributeDescription attribute) {
    // Growing the list can move its elements, so pointers from attributeNamed do not outlive a
    // later add.
    attributes_.push_back(std::move(attribute));
    return *this;
}

EntityDescription& EntityDescription::addRelationship(RelationshipDescription relationship) {
    // A to-one relationship has no sequence to keep, so the flag is cleared before storing.
    if (!relationship.toMany) relationship.ordered = false;
    relationships_.push_back(std::move(relationship));
    return *this;
}

EntityDescription& EntityDescription::addCompoundIndex(std::vector<IndexKey> keys) {
    compoundIndexes_.push_back(std::move(keys));
    return *this;
}

int EntityDescription::attributeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i].name == name) return static_cast<int>(i);
    return -1;
}

int EntityDescription::relationshipIndex(std::string_view name) const {
    for (std::size_t i = 0; i < relationships_.size(); ++i)
        if (relationships_[i].name == name) return static_cast<int>(i);
    return -1;
}

const AttributeDescription* EntityDescription::attributeNamed(std::string_view name) const {
    int i = attributeIndex(name);
    return i < 0 ? nullptr : &attributes_[static_cast<std::size_t>(i)];
}

const RelationshipDescription* EntityDescription::relationshipNamed(std::string_view name) const {
    int i = relationshipIndex(name);
    return i < 0 ? nullptr : &relationships_[static_cast<std::size_t>(i)];
}

const EntityDescription* EntityDescription::destination(int relationshipIndex) const {
    // Throws std::out_of_range for a bad index, -1 included, since the cast makes it huge.
    return destinations_.at(static_cast<std::size_t>(relationshipIndex));
}

int EntityDescription::inverseIndex(int relationshipIndex) const {
    return inverses_.at(static_cast<std::size_t>(relationshipIndex));
}

const RelationshipDescription* EntityDescription::inverse(int relationshipIndex) const {
    int inv = inverseIndex(relationshipIndex);
    if (inv < 0) return nullptr;
    // The inverse index counts in the destination's relationships, not in this entity's: 2 means
    // the destination's third.
    return &destination(relationshipIndex)->relationships()[static_cast<std::size_t>(inv)];
}

}  // namespace store
