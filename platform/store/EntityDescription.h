#pragma once
// An entity: a name, typed attributes and relationships. Declared in code and added to
// a Model, which resolves destinations and inverses.
#include <string>
#include <string_view>
#include <vector>

#include "store/AttributeDescription.h"
#include "store/RelationshipDescription.h"

namespace store {

class Model;

// One column of a compound index: an attribute or a to-one relationship, in either order.
struct IndexKey {
    std::string name;
    bool ascending = true;
};

class EntityDescription {
public:
    explicit EntityDescription(std::string name);

    EntityDescription& addAttribute(AttributeDescription attribute);
    EntityDescription& addRelationship(RelationshipDescription relationship);
    // An index over several columns, for a hot query that filters on the first and sorts on
    // the rest in the keys' directions: SQLite walks it in order instead of sorting the rows.
    EntityDescription& addCompoundIndex(std::vector<IndexKey> keys);

    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const std::vector<std::vector<IndexKey>>& compoundIndexes() const { return compoundIndexes_; }

    // Index into attributes() / relationships(), or -1.
    int attributeIndex(std::string_view name) const;
    int relationshipIndex(std::string_view name) const;
    const AttributeDescription* attributeNamed(std::string_view name) const;
    const RelationshipDescription* relationshipNamed(std::string_view name) const;

    // Resolved by the model: destination entity and inverse of each relationship.
    const EntityDescription* destination(int relationshipIndex) const;
    const RelationshipDescription* inverse(int relationshipIndex) const;
    int inverseIndex(int relationshipIndex) const;
    // Position of the entity in its model.
    int index() const { return index_; }

private:
    friend class Model;
    std::string name_;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    std::vector<std::vector<IndexKey>> compoundIndexes_;
    std::vector<const EntityDescription*> destinations_;
    std::vector<int> inverses_;
    int index_ = -1;
};

}  // namespace store
