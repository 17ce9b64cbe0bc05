#pragma once
// The object model: entities declared in code, validated once, with a stable hash of
// the names and types that a store file records.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "store/EntityDescription.h"

namespace store {

class Model {
public:
    Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Builds a model: checks names (identifiers only), destinations and inverses.
    static foundation::Result<std::shared_ptr<const Model>> create(
        std::vector<EntityDescription> entities);

    const std::vector<EntityDescription>& entities() const { return entities_; }
    const EntityDescription* entityNamed(std::string_view name) const;
    // Hex hash of entity, attribute and relationship names and types.
    const std::string& versionHash() const { return hash_; }

private:
    std::vector<EntityDescription> entities_;
    std::string hash_;
};

}  // namespace store
