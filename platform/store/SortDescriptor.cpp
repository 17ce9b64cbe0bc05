/*
 * Compares two values, or two objects through the values at the descriptor's key path, and gives a
 * negative, zero or positive result. Values of different kinds are ordered by rank alone; content
 * counts only within one kind. The direction is applied once, at the very end.
 */
#include "store/SortDescriptor.h"

#include "store/ManagedObject.h"
#include "store/internal/TextOps.h"

namespace store {
namespace {

// The store's order of kinds: nil, numbers and dates, strings, data.
int rank(const foundation::Value& v) {
    if (v.isNil()) return 0;
    if (v.isNumber() || v.isDate()) return 1;
    if (v.isString()) return 2;
    if (v.isData()) return 3;
    // Two values that both land here have no content comparison in compareValues and tie.
    return 4;
}

text::Collation collation(SortDescriptor::Comparison c) {
    switch (c) {
        case SortDescriptor::Comparison::Default:
            return text::Collation::Binary;
        case SortDescriptor::Comparison::CaseInsensitive:
            return text::Collation::CaseInsensitive;
        case SortDescriptor::Comparison::Localized:
            return text::Collation::Localized;
        case SortDescriptor::Comparison::LocalizedCaseInsensitive:
            return text::Collation::LocalizedCaseInsensitive;
        case SortDescriptor::Comparison::LocalizedStandard:
            return text::Collation::LocalizedStandard;
    }
    return text::Collation::Binary;
}

}  // namespace

int SortDescriptor::compareValues(const foundation::Value& a, const foundation::Value& b) const {
    int ra = rank(a), rb = rank(b);
    int c = 0;
    if (ra != rb) {
        // The number 5 against the string "5" is rank 1 against rank 2, so c is -1 whatever the
        // contents.
        c = ra < rb ? -1 : 1;
    } else if (ra == 1) {
        double x = a.isDate() ? a.date().timeIntervalSince1970() : a.doubleValue();
        double y = b.isDate() ? b.date().timeIntervalSince1970() : b.doubleValue();
        // Integers are compared as integers because a double cannot tell 9007199254740992 from
        // 9007199254740993.
        if (a.isInteger() && b.isInteger()) {
            auto i = a.integerValue(), j = b.integerValue();
            c = i < j ? -1 : i > j ? 1 : 0;
        } else {
            c = x < y ? -1 : x > y ? 1 : 0;
        }
    } else if (ra == 2) {
        c = text::collate(collation(comparison_), a.string(), b.string());
    } else if (ra == 3) {
        c = a.data() < b.data() ? -1 : b.data() < a.data() ? 1 : 0;
    }
    // The sign flip covers the rank order too, so nil comes last when descending.
    return ascending_ ? c : -c;
}

int SortDescriptor::compareObjects(const ManagedObject& a, const ManagedObject& b) const {
    return compareValues(a.valueForKeyPath(key_), b.valueForKeyPath(key_));
}

}  // namespace store
