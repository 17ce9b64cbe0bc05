/*
 * Turns a list of entity declarations into one shared, read-only model, or into an error for the
 * first rule broken. A first pass numbers the entities and checks names and compound indexes; a
 * second resolves each relationship to its destination entity and inverse. Only a list that passes
 * both is hashed, so a model handed out has its links and version hash complete.
 */
#include "store/Model.h"

#include "foundation/NameHash.h"

#include <cstdint>
#include <cstdio>
#include <set>

namespace store {
namespace {

// Accepts 1 to 64 ASCII letters, digits and underscores, with no digit first: "a1" passes, "1a"
// does not.
bool isIdentifier(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                  (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    // Column names the store keeps for itself.
    return s.substr(0, 2) != "z_";
}

foundation::Error modelError(std::string message) {
    return foundation::Error{"store", 1, std::move(message)};
}

}  // namespace

foundation::Result<std::shared_ptr<const Model>> Model::create(
    std::vector<EntityDescription> entities) {
    auto model = std::make_shared<Model>();
    // The entities must be in their final place before the second pass, which stores pointers to
    // elements of this vector; resizing it later would leave them dangling.
    model->entities_ = std::move(entities);
    std::set<std::string, std::less<>> entityNames;
    for (std::size_t e = 0; e < model->entities_.size(); ++e) {
        auto& entity = model->entities_[e];
        entity.index_ = static_cast<int>(e);
        if (!isIdentifier(entity.name()) || !entityNames.insert(entity.name()).second)
            return modelError("invalid or repeated entity name '" + entity.name() + "'");
        // Attributes and relationships share this set, so a relationship cannot reuse an
        // attribute's name within the entity.
        std::set<std::string, std::less<>> keys;
        for (const auto& a : entity.attributes())
            if (!isIdentifier(a.name) || !keys.insert(a.name).second)
                return modelError("invalid or repeated key '" + a.name + "' in " + entity.name());
        for (const auto& r : entity.relationships())
            if (!isIdentifier(r.name) || !keys.insert(r.name).second)
                return modelError("invalid or repeated key '" + r.name + "' in " + entity.name());
        for (const auto& index : entity.compoundIndexes()) {
            if (index.empty()) return modelError("a compound index of " + entity.name() + " has no key");
            for (const auto& k : index) {
                const auto* r = entity.relationshipNamed(k.name);
                if (!entity.attributeNamed(k.name) && !(r && !r->toMany))
                    return modelError("compound index key '" + k.name + "' of " + entity.name() +
                                      " is neither an attribute nor a to-one relationship");
            }
        }
    }
    // Needs a pass of its own because a relationship may name an entity that comes later in the
    // list.
    for (auto& entity : model->entities_) {
        entity.destinations_.clear();
        entity.inverses_.clear();
        for (const auto& r : entity.relationships()) {
            const EntityDescription* dest = model->entityNamed(r.destinationEntity);
            if (!dest)
                return modelError("relationship " + entity.name() + "." + r.name +
                                  " names an unknown entity '" + r.destinationEntity + "'");
            entity.destinations_.push_back(dest);
            // -1 stands for no inverse. It is pushed too, so that inverses_ and destinations_ stay
            // parallel to relationships().
            int inv = -1;
            if (!r.inverseName.empty()) {
                inv = dest->relationshipIndex(r.inverseName);
                if (inv < 0)
                    return modelError("relationship " + entity.name() + "." + r.name +
                                      " names an unknown inverse '" + r.inverseName + "'");
                const auto& back = dest->relationships()[static_cast<std::size_t>(inv)];
                // Both sides must name each other: if Song.album has the inverse "songs",
                // Album.songs must lead to Song and have the inverse "album".
                if (back.inverseName != r.name || back.destinationEntity != entity.name())
                    return modelError("inverse of " + entity.name() + "." + r.name +
                                      " does not point back");
            }
            entity.inverses_.push_back(inv);
        }
    }
    // FNV-1a over a canonical text of the model.
    std::string text;
    // Declaration order counts: the same entities or keys listed in another order give another
    // hash. An ordered to-many "items" to Song with inverse "list" adds "Ritems:Song:mo:list;".
    for (const auto& entity : model->entities_) {
        text += "E" + entity.name() + ";";
        for (const auto& a : entity.attributes())
            // An index is part of the version: a store opened with a model that adds or
            // drops one is migrated (the index made or removed, the rows kept).
            text += "A" + a.name + ":" + attributeTypeName(a.type) + (a.indexed ? ":i" : "") + ";";
        for (const auto& r : entity.relationships())
            text += "R" + r.name + ":" + r.destinationEntity + ":" + (r.toMany ? "m" : "1") +
                    (r.ordered ? "o" : "") + ":" + r.inverseName + ";";
        // Key order and direction count as well: title ascending, then year descending, adds
        // "Xtitle+year-;".
        for (const auto& index : entity.compoundIndexes()) {
            text += "X";
            for (const auto& k : index) text += k.name + (k.ascending ? "+" : "-");
            text += ";";
        }
    }
    model->hash_ = foundation::nameHash(text);
    return std::shared_ptr<const Model>(model);
}

// Exact, case-sensitive match by linear scan. The pointer is into the model's own vector, so it is
// valid only while the model lives.
const EntityDescription* Model::entityNamed(std::string_view name) const {
    for (const auto& e : entities_)
        if (e.name() == name) return &e;
    return nullptr;
}

}  // namespace store
