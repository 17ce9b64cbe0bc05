#pragma once
// One relationship of an entity: to-one, to-many or ordered to-many, with its inverse.
#include <string>

namespace store {

enum class DeleteRule { NoAction, Nullify, Cascade, Deny };

struct RelationshipDescription {
    std::string name;
    std::string destinationEntity;
    // Name of the inverse relationship on the destination; empty when there is none.
    std::string inverseName;
    bool toMany = false;
    bool ordered = false;  // only for to-many
    DeleteRule deleteRule = DeleteRule::Nullify;
};

}  // namespace store
