#pragma once
// Sort by a key path, ascending or descending, with a string comparison.
#include <string>

#include "foundation/Value.h"

namespace store {

class ManagedObject;

class SortDescriptor {
public:
    enum class Comparison {
        Default,                   // compare: (strings binary)
        CaseInsensitive,           // caseInsensitiveCompare:
        Localized,                 // localizedCompare: (ICU collation)
        LocalizedCaseInsensitive,  // localizedCaseInsensitiveCompare:
        LocalizedStandard          // localizedStandardCompare: (numeric aware)
    };

    SortDescriptor(std::string key, bool ascending, Comparison comparison = Comparison::Default)
        : key_(std::move(key)), ascending_(ascending), comparison_(comparison) {}
    static SortDescriptor sortDescriptorWithKey(std::string key, bool ascending,
                                                Comparison comparison = Comparison::Default) {
        return SortDescriptor(std::move(key), ascending, comparison);
    }

    const std::string& key() const { return key_; }
    bool ascending() const { return ascending_; }
    Comparison comparison() const { return comparison_; }

    // -1, 0, 1 with this descriptor's order (nil first when ascending).
    int compareValues(const foundation::Value& a, const foundation::Value& b) const;
    int compareObjects(const ManagedObject& a, const ManagedObject& b) const;

private:
    std::string key_;
    bool ascending_;
    Comparison comparison_;
};

}  // namespace store
