#pragma once
// In-memory evaluation of a parsed predicate over objects, dictionaries and values.
// Same semantics as the SQL compiler: nil == nil, x != v matches nil, ordering never
// matches nil, strings compare to numbers as text.
#include <vector>

#include "foundation/Value.h"
#include "store/ManagedObject.h"
#include "store/Predicate.h"
#include "store/internal/PredicateNode.h"

namespace store::detail {

struct Operand {
    enum class Kind { Scalar, Object, Collection };
    Kind kind = Kind::Scalar;
    foundation::Value value;
    ManagedObjectPtr object;
    // An object known by its ID alone (a member of an ordered set's argument): it compares,
    // it has no values to walk.
    ManagedObjectID id;
    std::vector<Operand> items;

    static Operand scalar(foundation::Value v) {
        Operand o;
        o.value = std::move(v);
        return o;
    }
    static Operand ofID(ManagedObjectID id) {
        Operand o;
        if (id.isValid()) {
            o.kind = Kind::Object;
            o.id = std::move(id);
        }
        return o;
    }
    static Operand of(ManagedObjectPtr obj) {
        Operand o;
        if (obj) {
            o.kind = Kind::Object;
            o.object = std::move(obj);
        }
        return o;
    }
};

bool evaluate(const PredicateNode& node, const std::vector<PredicateArgument>& args,
              const Operand& root);
Operand walkKeyPath(Operand current, const std::vector<std::string>& path, std::size_t from = 0);
Operand argumentOperand(const PredicateArgument& arg, char format);
std::vector<std::string> splitKeyPath(std::string_view path);
bool scalarsEqual(const foundation::Value& a, const foundation::Value& b, int flags);
std::string numberText(const foundation::Value& v);

}  // namespace store::detail
