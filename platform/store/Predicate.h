#pragma once
// A predicate in the platform's format language, parsed once per format string (cached)
// with its arguments kept beside the parsed tree, never spliced into text. Evaluates in
// memory over objects, dictionaries and values, and compiles to SQL inside fetches.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "store/ManagedObjectID.h"

namespace store {

class ManagedObject;
class MutableOrderedSet;
class MutableSet;
using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

namespace detail {
struct PredicateNode;
}

// A %@ / %K / %i / %d argument: a value, an object, or a collection of objects.
class PredicateArgument {
public:
    template <class T, std::enable_if_t<std::is_constructible_v<foundation::Value, T&&>, int> = 0>
    PredicateArgument(T&& v) : value_(std::forward<T>(v)) {}
    PredicateArgument(ManagedObjectPtr object);
    PredicateArgument(std::vector<ManagedObjectPtr> objects);
    PredicateArgument(const MutableOrderedSet& set);
    // Objects by their IDs alone (none is made: objects() stays empty).
    PredicateArgument(std::vector<ManagedObjectID> ids);
    PredicateArgument(const MutableSet& set);

    bool isObject() const { return kind_ == Kind::Object; }
    bool isObjects() const { return kind_ == Kind::Objects; }
    const foundation::Value& value() const { return value_; }
    // An ordered set's members are made only here, on the first ask (a fetch that compiles to
    // SQL reads their IDs alone; call on the set's context).
    const std::vector<ManagedObjectPtr>& objects() const;
    // The IDs of an ordered set's members, or of an argument of IDs; else null.
    const std::vector<ManagedObjectID>* objectIDs() const;

private:
    enum class Kind { Value, Object, Objects };
    Kind kind_ = Kind::Value;
    foundation::Value value_;
    std::vector<ManagedObjectPtr> objects_;
    struct Members;
    std::shared_ptr<Members> members_;
};

class Predicate {
public:
    // No predicate: matches everything.
    Predicate() = default;

    // Parses (or takes from the cache) the format and binds the arguments. A format that
    // does not parse gives an invalid predicate: it matches nothing and fetches with it fail.
    static Predicate predicateWithFormat(std::string_view format,
                                         std::vector<PredicateArgument> arguments = {});
    // The same, reporting the parse error.
    static foundation::Result<Predicate> parse(std::string_view format,
                                               std::vector<PredicateArgument> arguments = {});

    bool isEmpty() const { return !node_ && !error_; }
    bool isValid() const { return !error_; }
    const foundation::Error* error() const { return error_.get(); }
    // Normalised text with the arguments in place, e.g. subdomain == "abc".
    std::string predicateFormat() const;
    const std::string& formatString() const { return format_; }

    bool evaluateWithObject(const ManagedObject& object) const;
    bool evaluateWithObject(const ManagedObjectPtr& object) const;
    bool evaluateWithObject(const foundation::Value& value) const;
    // Elements of the array that match.
    foundation::Array filteredArray(const foundation::Array& array) const;

    // Internal: parsed tree and arguments.
    const detail::PredicateNode* node() const { return node_.get(); }
    const std::vector<PredicateArgument>& arguments() const;

private:
    std::shared_ptr<const detail::PredicateNode> node_;
    std::shared_ptr<const std::vector<PredicateArgument>> args_;
    std::shared_ptr<const foundation::Error> error_;
    std::string format_;
};

}  // namespace store
