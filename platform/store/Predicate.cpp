/*
 * Turns a format string and its arguments into a condition tree, tests objects or plain values
 * against it and prints it back as text. predicateWithFormat parses, checks the argument count and
 * keeps either an error or the tree with its arguments. evaluateWithObject then walks the tree:
 * each comparison resolves both sides to an Operand (a scalar, an object or a collection) by
 * following key paths, and only then compares them. The tree refers to arguments by number, so it
 * must stay paired with the list it was checked against.
 */
#include "store/Predicate.h"

#include <mutex>
#include <optional>

#include <cmath>
#include <cstdio>

#include "foundation/Log.h"
#include "store/EntityDescription.h"
#include "store/ManagedObject.h"
#include "store/MutableOrderedSet.h"
#include "store/MutableSet.h"
#include "store/internal/Evaluator.h"
#include "store/internal/TextOps.h"

namespace store {

using detail::Comparison;
using detail::Expression;
using detail::Operand;
using detail::PredicateNode;
using detail::Quantifier;
using foundation::Value;

PredicateArgument::PredicateArgument(ManagedObjectPtr object)
    : kind_(Kind::Object), objects_{std::move(object)} {}
PredicateArgument::PredicateArgument(std::vector<ManagedObjectPtr> objects)
    : kind_(Kind::Objects), objects_(std::move(objects)) {}
// An ordered set as an argument: a list of favourites thousands long is matched in SQL by its
// member keys, without a member made.
struct PredicateArgument::Members {
    // The IDs are taken now, but the objects are read from the set on first request, so the two
    // lists can reflect different moments.
    explicit Members(const MutableOrderedSet& s) : set(s), ids(s.objectIDs()) {}
    // With IDs alone there is no set to read, so objects() stays empty for this form; code must
    // ask objectIDs() first.
    explicit Members(std::vector<ManagedObjectID> i) : ids(std::move(i)) {}
    std::optional<MutableOrderedSet> set;
    std::vector<ManagedObjectID> ids;
    // A once_flag can be neither copied nor moved, which is one reason Members is held through a
    // pointer.
    std::once_flag made;
    std::vector<ManagedObjectPtr> objects;
};

PredicateArgument::PredicateArgument(const MutableOrderedSet& set)
    : kind_(Kind::Objects), members_(std::make_shared<Members>(set)) {}

PredicateArgument::PredicateArgument(std::vector<ManagedObjectID> ids)
    : kind_(Kind::Objects), members_(std::make_shared<Members>(std::move(ids))) {}

// The returned reference points into this argument or its Members and must not outlive them.
// Threads that arrive together wait for the one that fills the list, and if array() throws, the
// next call tries again.
const std::vector<ManagedObjectPtr>& PredicateArgument::objects() const {
    if (!members_) return objects_;
    std::call_once(members_->made, [m = members_.get()] {
        if (m->set) m->objects = m->set->array();
    });
    return members_->objects;
}

// Null means the argument was not built from an ordered set or an ID list. An empty list is a
// different answer: such an argument without members.
const std::vector<ManagedObjectID>* PredicateArgument::objectIDs() const {
    return members_ ? &members_->ids : nullptr;
}
// Reads the members at once, unlike the ordered set, so there are no IDs to match by and later
// changes to the set are not seen.
PredicateArgument::PredicateArgument(const MutableSet& set)
    : kind_(Kind::Objects), objects_(set.allObjects()) {}

namespace detail {

// The result has at least one part: an empty path gives one empty string, and "a..b" gives "a", ""
// and "b".
std::vector<std::string> splitKeyPath(std::string_view path) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : path) {
        if (c == '.') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Doubles keep 15 significant digits and a mark that they are not whole: 2.0 prints as "2" and
// gets ".0" added. The "n" in the search set keeps "nan" and "inf" from getting that ending.
std::string numberText(const Value& v) {
    if (v.isBool()) return v.boolValue() ? "1" : "0";
    if (v.isInteger()) return std::to_string(v.integerValue());
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v.doubleValue());
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

namespace {

// A date becomes seconds since 1970, which lets it be ordered against another date or a plain
// number.
double dateOrNumber(const Value& v) {
    return v.isDate() ? v.date().timeIntervalSince1970() : v.doubleValue();
}

// -2 when the two cannot be ordered (nil or unrelated types).
int orderScalars(const Value& a, const Value& b, int flags, bool* usedText) {
    *usedText = false;
    if (a.isNil() || b.isNil()) return -2;
    bool an = a.isNumber() || a.isDate(), bn = b.isNumber() || b.isDate();
    if (an && bn) {
        // Whole numbers are compared as such, because a double holds only 53 bits:
        // 9007199254740993 and 9007199254740992 would come out equal.
        if (a.isInteger() && b.isInteger()) {
            auto x = a.integerValue(), y = b.integerValue();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        double x = dateOrNumber(a), y = dateOrNumber(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.isString() || b.isString()) {
        // Once one side is a string, the other must be a string, number or date, and the order is
        // that of the characters: the string "10" comes before the number 9.
        if (!(a.isString() || an) || !(b.isString() || bn)) return -2;
        *usedText = true;
        std::string x = a.isString() ? a.string() : numberText(a);
        std::string y = b.isString() ? b.string() : numberText(b);
        x = text::fold(x, flags);
        y = text::fold(y, flags);
        int c = x.compare(y);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.isData() && b.isData()) {
        int c = a.data() < b.data() ? -1 : b.data() < a.data() ? 1 : 0;
        return c;
    }
    return -2;
}

}  // namespace

// Nil equals only nil. A number can equal a string through its text: 5 equals "5", but 2.0 does
// not equal "2", since numberText writes it as "2.0".
bool scalarsEqual(const Value& a, const Value& b, int flags) {
    if (a.isNil() || b.isNil()) return a.isNil() && b.isNil();
    if (a.isString() && b.isString()) {
        // Without folding, equality is byte equality: no copies of the two strings.
        if (flags == 0) return a.string() == b.string();
        return text::compare(text::Op::Equal, flags, a.string(), b.string());
    }
    bool usedText = false;
    int c = orderScalars(a, b, flags, &usedText);
    // Values without an order, such as two arrays, can still be equal, so the comparison falls
    // back to Value's own operator.
    if (c == -2) return a == b;
    return c == 0;
}

Operand argumentOperand(const PredicateArgument& arg, char format) {
    if (arg.isObject()) return Operand::of(arg.objects().empty() ? nullptr : arg.objects()[0]);
    // Must stay ahead of the isObjects test, which is also true here: going through objects()
    // would make each member of a set, and would find nothing for a plain ID list.
    if (const auto* ids = arg.objectIDs()) {
        Operand o;
        o.kind = Operand::Kind::Collection;
        for (const auto& id : *ids) o.items.push_back(Operand::ofID(id));
        return o;
    }
    if (arg.isObjects()) {
        Operand o;
        o.kind = Operand::Kind::Collection;
        for (const auto& obj : arg.objects()) o.items.push_back(Operand::of(obj));
        return o;
    }
    const Value& v = arg.value();
    // The number formats convert before the array test, so an array passed under one of them
    // becomes a single number and not a collection.
    if (format == 'i' || format == 'd' || format == 'u')
        return Operand::scalar(Value(v.integerValue()));
    if (format == 'f' || format == 'g') return Operand::scalar(Value(v.doubleValue()));
    if (v.isArray()) {
        Operand o;
        o.kind = Operand::Kind::Collection;
        for (const auto& item : v.arrayValue()) o.items.push_back(Operand::scalar(item));
        return o;
    }
    return Operand::scalar(v);
}

// Follows the path from step i, replacing cur with what each key yields. Collections recurse, so
// the remaining keys are applied to each item separately; a path with no keys left returns cur as
// it is.
Operand walkKeyPath(Operand cur, const std::vector<std::string>& path, std::size_t i) {
    for (; i < path.size(); ++i) {
        const std::string& k = path[i];
        if (cur.kind == Operand::Kind::Collection) {
            // Counts only when it comes right after the collection. After a mapped key it is
            // applied per item: for two songs, songs.title.@count gives two nils, while
            // songs.@count gives 2.
            if (k == "@count") {
                cur = Operand::scalar(Value(static_cast<long long>(cur.items.size())));
                continue;
            }
            // Items whose remaining path does not end in a number are skipped, so a nil does not
            // spoil the total. 2, 3 and 1.5 give the double 6.5, 2 and 3 give the whole number 5,
            // and an empty collection gives 0.
            if (k == "@sum") {
                // The rest of the path per member, added up (whole numbers stay whole).
                long long whole = 0;
                double real = 0;
                bool isReal = false;
                for (const auto& item : cur.items) {
                    Operand r = walkKeyPath(item, path, i + 1);
                    if (r.kind != Operand::Kind::Scalar || !r.value.isNumber()) continue;
                    if (r.value.isDouble()) {
                        isReal = true;
                        real += r.value.doubleValue();
                    } else {
                        whole += r.value.integerValue();
                    }
                }
                return Operand::scalar(isReal ? Value(real + static_cast<double>(whole))
                                              : Value(whole));
            }
            // Nested results are flattened: two members with 2 and 3 related objects give one
            // collection of 5, not a collection of two collections.
            Operand out;
            out.kind = Operand::Kind::Collection;
            for (const auto& item : cur.items) {
                Operand r = walkKeyPath(item, path, i);
                if (r.kind == Operand::Kind::Collection)
                    for (auto& x : r.items) out.items.push_back(std::move(x));
                else
                    out.items.push_back(std::move(r));
            }
            return out;
        }
        // With no object to ask, the result is nil however many keys remain, so a path through an
        // unset to-one relationship ends here quietly.
        if (cur.kind == Operand::Kind::Object && !cur.object) return Operand::scalar(Value());
        if (cur.kind == Operand::Kind::Object) {
            const ManagedObject& obj = *cur.object;
            const EntityDescription& entity = obj.entity();
            if (int a = entity.attributeIndex(k); a >= 0) {
                // Only a final length directly after a binary attribute takes this route. The
                // length of a string attribute is worked out in the next round of the loop, from
                // the value read below.
                if (i + 2 == path.size() && path[i + 1] == "length" &&
                    entity.attributes()[static_cast<std::size_t>(a)].type ==
                        AttributeType::Binary) {
                    // A blob's byte length, without reading the blob.
                    return Operand::scalar(Value(static_cast<long long>(obj.byteLengthForKey(k))));
                }
                cur = Operand::scalar(obj.valueForKey(k));
                continue;
            }
            if (const auto* rel = entity.relationshipNamed(k)) {
                if (!rel->toMany) {
                    cur = Operand::of(obj.objectValueForKey(k));
                } else {
                    Operand o;
                    o.kind = Operand::Kind::Collection;
                    for (auto& t : obj.objectsValueForKey(k))
                        o.items.push_back(Operand::of(std::move(t)));
                    cur = std::move(o);
                }
                continue;
            }
            // An unknown key gives nil and no error, and the keys after it give nil in turn, so a
            // misspelt name shows up as a condition that does not match as expected.
            cur = Operand::scalar(Value());
            continue;
        }
        const Value& v = cur.value;
        if (k == "@count") {
            cur = Operand::scalar(v.isArray() || v.isDictionary()
                                      ? Value(static_cast<long long>(v.count()))
                                      : Value());
        } else if (v.isDictionary()) {
            // An array found here is opened into a collection only if more keys follow. As the
            // last value it stays a single scalar and is compared as a whole.
            Value next = v[k];
            cur = next.isArray() && i + 1 < path.size()
                      ? argumentOperand(PredicateArgument(next), '@')
                      : Operand::scalar(next);
        } else if (v.isArray()) {
            // The step back is cancelled by the loop's own ++i, so the same key runs again, now in
            // the collection branch. At i = 0 the index wraps to the largest size_t and returns to
            // 0, which is well defined for an unsigned type.
            cur = argumentOperand(PredicateArgument(v), '@');
            --i;  // map this key over the elements
        } else if (k == "length" && v.isString()) {
            cur = Operand::scalar(Value(text::length(v.string())));
        } else {
            cur = Operand::scalar(Value());
        }
    }
    return cur;
}

namespace {

Operand resolve(const Expression& e, const std::vector<PredicateArgument>& args,
                const Operand& root) {
    switch (e.kind) {
        case Expression::Kind::Constant:
            return Operand::scalar(e.constant);
        case Expression::Kind::Self:
            return walkKeyPath(root, e.path);
        case Expression::Kind::KeyPath:
            return walkKeyPath(root, e.path);
        case Expression::Kind::Argument:
            // An argument number outside the list resolves to nil, so nothing is read past its
            // end.
            if (e.argument < 0 || static_cast<std::size_t>(e.argument) >= args.size())
                return Operand::scalar(Value());
            return walkKeyPath(
                argumentOperand(args[static_cast<std::size_t>(e.argument)], e.format), e.path);
        case Expression::Kind::KeyArgument: {
            if (e.argument < 0 || static_cast<std::size_t>(e.argument) >= args.size())
                return Operand::scalar(Value());
            // The key comes from the argument's text, so one argument may hold a whole path such
            // as "a.b". It is split again on each evaluation.
            auto path =
                splitKeyPath(args[static_cast<std::size_t>(e.argument)].value().stringValue());
            // The walk already starts at the root, so a leading self is dropped: "self.name"
            // becomes "name", and "self" alone leaves an empty path, which yields the root itself.
            if (!path.empty() && (path[0] == "self" || path[0] == "SELF")) path.erase(path.begin());
            return walkKeyPath(root, path);
        }
    }
    return Operand::scalar(Value());
}

// Operands of different kinds are unequal, and a collection equals nothing, not even a collection
// with the same items.
bool operandsEqual(const Operand& a, const Operand& b, int flags) {
    if (a.kind == Operand::Kind::Object || b.kind == Operand::Kind::Object) {
        // The pointer test is a shortcut; otherwise the IDs decide, taken from the object if there
        // is one and from the operand if not. That lets an object match an entry of an ID list
        // without the listed member being made.
        if (a.kind == Operand::Kind::Object && b.kind == Operand::Kind::Object)
            return (a.object && a.object == b.object) ||
                   (a.object ? a.object->objectID() : a.id) ==
                       (b.object ? b.object->objectID() : b.id);
        return false;
    }
    if (a.kind == Operand::Kind::Scalar && b.kind == Operand::Kind::Scalar)
        return scalarsEqual(a.value, b.value, flags);
    return false;
}

bool compareSingle(const Operand& l, Comparison op, const Operand& r, int flags) {
    switch (op) {
        case Comparison::Equal:
            return operandsEqual(l, r, flags);
        case Comparison::NotEqual:
            // The exact opposite of Equal, so it is true for operands of different kinds as well.
            return !operandsEqual(l, r, flags);
        case Comparison::In: {
            if (r.kind == Operand::Kind::Collection) {
                // Nil is in no collection. Without this line it would match a nil item, because
                // scalarsEqual takes two nils as equal.
                if (l.kind == Operand::Kind::Scalar && l.value.isNil()) return false;
                for (const auto& item : r.items)
                    if (operandsEqual(l, item, flags)) return true;
                return false;
            }
            // Between two strings, IN is a substring test with the sides swapped: "an" IN "banana"
            // asks whether the right side contains the left.
            if (l.kind == Operand::Kind::Scalar && r.kind == Operand::Kind::Scalar &&
                l.value.isString() && r.value.isString())
                return text::compare(text::Op::Contains, flags, r.value.string(), l.value.string());
            return false;
        }
        case Comparison::Less:
        case Comparison::LessEqual:
        case Comparison::Greater:
        case Comparison::GreaterEqual: {
            if (l.kind != Operand::Kind::Scalar || r.kind != Operand::Kind::Scalar) return false;
            bool usedText = false;
            int c = orderScalars(l.value, r.value, flags, &usedText);
            // Without an order, all four operators are false: nil < 3 fails and so does nil >= 3.
            // Negating one of them is therefore not the same as using its opposite.
            if (c == -2) return false;
            if (op == Comparison::Less) return c < 0;
            if (op == Comparison::LessEqual) return c <= 0;
            if (op == Comparison::Greater) return c > 0;
            return c >= 0;
        }
        // Takes the text operators, which need a string on both sides. Whatever is not named in
        // the chain below is treated as Matches, so a new Comparison value needs its own case
        // above or its own link in the chain.
        default: {
            if (l.kind != Operand::Kind::Scalar || r.kind != Operand::Kind::Scalar ||
                !l.value.isString() || !r.value.isString())
                return false;
            text::Op t = op == Comparison::BeginsWith ? text::Op::BeginsWith
                         : op == Comparison::EndsWith ? text::Op::EndsWith
                         : op == Comparison::Contains ? text::Op::Contains
                         : op == Comparison::Like     ? text::Op::Like
                                                      : text::Op::Matches;
            return text::compare(t, flags, l.value.string(), r.value.string());
        }
    }
}

bool evaluateCompare(const PredicateNode& n, const std::vector<PredicateArgument>& args,
                     const Operand& root) {
    Operand l = resolve(n.lhs, args, root);
    Operand r = resolve(n.rhs, args, root);
    Quantifier q = n.quantifier;
    if (q == Quantifier::None && l.kind == Operand::Kind::Collection) {
        // On a collection, CONTAINS tests membership by equality, not substrings: a list holding
        // "banana" does not contain "an". With an explicit quantifier this branch is skipped, and
        // each item is tested as text instead.
        if (n.op == Comparison::Contains) {
            for (const auto& item : l.items)
                if (operandsEqual(item, r, n.flags)) return true;
            return false;
        }
        // For example, items 1, 5 and 9 compared with > 7 give true because of the 9. Only the
        // left side is spread out this way; a collection on the right is of use to IN alone.
        q = Quantifier::Any;  // a to-many key path compares element-wise
    }
    if (q == Quantifier::None) return compareSingle(l, n.op, r, n.flags);
    std::vector<Operand> single;
    const std::vector<Operand>* items = &l.items;
    // A quantifier on a single value treats it as a list of one, so ANY and ALL then give the same
    // answer.
    if (l.kind != Operand::Kind::Collection) {
        single.push_back(l);
        items = &single;
    }
    for (const auto& item : *items) {
        bool m = compareSingle(item, n.op, r, n.flags);
        if (q == Quantifier::Any && m) return true;
        if (q == Quantifier::All && !m) return false;
        if (q == Quantifier::NoneOf && m) return false;
    }
    // Reached when no item settled the matter, which includes an empty collection: ANY is then
    // false, while ALL and NONE are true.
    return q != Quantifier::Any;
}

}  // namespace

// AND and OR stop at the first child that decides the result, so later children may not be
// evaluated. With no children, AND is true and OR is false. NOT reads its first child without a
// check, so such a node must have one.
bool evaluate(const PredicateNode& node, const std::vector<PredicateArgument>& args,
              const Operand& root) {
    switch (node.kind) {
        case PredicateNode::Kind::True:
            return true;
        case PredicateNode::Kind::False:
            return false;
        case PredicateNode::Kind::And:
            for (const auto& c : node.children)
                if (!evaluate(*c, args, root)) return false;
            return true;
        case PredicateNode::Kind::Or:
            for (const auto& c : node.children)
                if (evaluate(*c, args, root)) return true;
            return false;
        case PredicateNode::Kind::Not:
            return !evaluate(*node.children[0], args, root);
        case PredicateNode::Kind::Compare:
            return evaluateCompare(node, args, root);
    }
    return false;
}

}  // namespace detail

namespace {

// A function-local static, so arguments() can return a reference that stays valid when a predicate
// holds no list.
const std::vector<PredicateArgument>& noArguments() {
    static const std::vector<PredicateArgument> none;
    return none;
}

std::string describeValue(const Value& v) {
    if (v.isNil()) return "nil";
    if (v.isString()) {
        std::string s = "\"";
        for (char c : v.string()) {
            // Quotes and backslashes get a backslash in front, so that a quote inside the text
            // cannot be taken for its end.
            if (c == '"' || c == '\\') s += '\\';
            s += c;
        }
        return s + "\"";
    }
    // A double of 1 prints as "1", while other whole doubles keep their ending, such as "2.0".
    // Numbers that are not doubles print without a fraction.
    if (v.isNumber())
        return detail::numberText(v) == "1.0" ? "1"
               : v.isDouble()                 ? detail::numberText(v)
                                              : std::to_string(v.integerValue());
    // Printed dates count from the reference date, whereas dateOrNumber counts from 1970, so the
    // number shown here is not the one used in comparisons.
    if (v.isDate())
        return "CAST(" + detail::numberText(Value(v.date().timeIntervalSinceReferenceDate())) +
               ", \"NSDate\")";
    if (v.isArray()) {
        std::string s = "{";
        bool first = true;
        for (const auto& item : v.arrayValue()) {
            s += (first ? "" : ", ") + describeValue(item);
            first = false;
        }
        return s + "}";
    }
    return v.description();
}

// Undoes splitKeyPath, except that empty parts at the start vanish, because the dot is added only
// once there is some text.
std::string joinPath(const std::vector<std::string>& path) {
    std::string s;
    for (const auto& p : path) s += (s.empty() ? "" : ".") + p;
    return s;
}

std::string describeExpression(const Expression& e, const std::vector<PredicateArgument>& args) {
    switch (e.kind) {
        case Expression::Kind::Constant:
            return describeValue(e.constant);
        case Expression::Kind::KeyPath:
            return joinPath(e.path);
        case Expression::Kind::Self:
            return e.path.empty() ? "SELF" : joinPath(e.path);
        case Expression::Kind::KeyArgument:
            // The cast turns a negative number into a huge one, so this single test covers both
            // ends of the range. Without a matching argument, the placeholder itself is printed.
            return static_cast<std::size_t>(e.argument) < args.size()
                       ? args[static_cast<std::size_t>(e.argument)].value().stringValue()
                       : "%K";
        case Expression::Kind::Argument: {
            if (static_cast<std::size_t>(e.argument) >= args.size()) return "%@";
            const auto& a = args[static_cast<std::size_t>(e.argument)];
            // Checked first so that printing a long member list uses the IDs at hand and makes no
            // objects.
            if (const auto* ids = a.objectIDs()) {
                std::string s = "{";
                for (std::size_t i = 0; i < ids->size(); ++i)
                    s += (i ? ", " : "") + (*ids)[i].URIRepresentation();
                return s + "}";
            }
            if (a.isObject() || a.isObjects()) {
                // Braces mark a list, even one with a single member or none; a lone object is
                // printed bare.
                std::string s = a.isObjects() ? "{" : "";
                bool first = true;
                for (const auto& o : a.objects()) {
                    s += (first ? "" : ", ") +
                         (o ? o->objectID().URIRepresentation() : std::string("nil"));
                    first = false;
                }
                return s + (a.isObjects() ? "}" : "");
            }
            return describeValue(a.value());
        }
    }
    return "";
}

std::string describeNode(const PredicateNode& n, const std::vector<PredicateArgument>& args) {
    switch (n.kind) {
        case PredicateNode::Kind::True:
            return "TRUEPREDICATE";
        case PredicateNode::Kind::False:
            return "FALSEPREDICATE";
        case PredicateNode::Kind::Not:
            return "NOT " + describeNode(*n.children[0], args);
        case PredicateNode::Kind::And:
        case PredicateNode::Kind::Or: {
            std::string s;
            const char* word = n.kind == PredicateNode::Kind::And ? " AND " : " OR ";
            for (const auto& c : n.children) {
                std::string part = describeNode(*c, args);
                // Parentheses appear only where AND and OR meet, as in a AND (b OR c). A child of
                // the same kind needs none, since its grouping does not change the result.
                bool wrap =
                    (c->kind == PredicateNode::Kind::And || c->kind == PredicateNode::Kind::Or) &&
                    c->kind != n.kind;
                if (!s.empty()) s += word;
                s += wrap ? "(" + part + ")" : part;
            }
            return s;
        }
        case PredicateNode::Kind::Compare: {
            std::string s;
            if (n.quantifier == Quantifier::Any) s = "ANY ";
            if (n.quantifier == Quantifier::All) s = "ALL ";
            if (n.quantifier == Quantifier::NoneOf) s = "NONE ";
            s += describeExpression(n.lhs, args) + " " + detail::comparisonText(n.op);
            // With both flags set, the operator is followed by [cd], in that order.
            if (n.flags) {
                s += "[";
                if (n.flags & text::CaseInsensitive) s += "c";
                if (n.flags & text::DiacriticInsensitive) s += "d";
                s += "]";
            }
            return s + " " + describeExpression(n.rhs, args);
        }
    }
    return "";
}

}  // namespace

// Hands the error to the caller instead of a predicate that matches nothing. The work is done by
// predicateWithFormat, so a failure has already been logged by the time this returns.
foundation::Result<Predicate> Predicate::parse(std::string_view format,
                                               std::vector<PredicateArgument> arguments) {
    Predicate p = predicateWithFormat(format, std::move(arguments));
    if (p.error_) return *p.error_;
    return p;
}

// Does not fail outright: on a bad format it returns a predicate that holds the error and
// evaluates to false for everything. Callers that need to know at once should use parse.
Predicate Predicate::predicateWithFormat(std::string_view format,
                                         std::vector<PredicateArgument> arguments) {
    Predicate p;
    p.format_ = std::string(format);
    auto parsed = detail::parseFormat(p.format_);
    if (!parsed->root) {
        // The parser's message is only looked at when there is no root. Too few arguments are an
        // error as well, but extra ones are accepted and kept.
        p.error_ =
            std::make_shared<const foundation::Error>(foundation::Error{"store", 2, parsed->error});
    } else if (static_cast<int>(arguments.size()) < parsed->argumentCount) {
        p.error_ = std::make_shared<const foundation::Error>(
            foundation::Error{"store", 2,
                              "predicate format \"" + p.format_ + "\" needs " +
                                  std::to_string(parsed->argumentCount) + " arguments, got " +
                                  std::to_string(arguments.size())});
    }
    // Returns before node_ and args_ are set, so an errored predicate has neither. Later code must
    // test error_ before node_, because a missing node on its own means "matches everything".
    if (p.error_) {
        static const foundation::Logger log("store", "Predicate");
        log.error(p.error_->message);
        return p;
    }
    // The pointer aims at the root but shares ownership of the whole parse result, so the tree
    // lives as long as any predicate that refers to it.
    p.node_ = std::shared_ptr<const PredicateNode>(parsed, parsed->root.get());
    p.args_ = std::make_shared<const std::vector<PredicateArgument>>(std::move(arguments));
    return p;
}

const std::vector<PredicateArgument>& Predicate::arguments() const {
    return args_ ? *args_ : noArguments();
}

// An errored predicate gives back the text it was made from. Otherwise the text is rebuilt from
// the tree with argument values filled in, so it can differ from the original format.
std::string Predicate::predicateFormat() const {
    if (error_) return format_;
    if (!node_) return "TRUEPREDICATE";
    return describeNode(*node_, arguments());
}

bool Predicate::evaluateWithObject(const ManagedObject& object) const {
    if (error_) return false;
    if (!node_) return true;
    // The object must already be owned by a shared_ptr, otherwise shared_from_this throws. The
    // cast removes const because operands hold pointers to non-const objects.
    auto self = std::const_pointer_cast<ManagedObject>(object.shared_from_this());
    return detail::evaluate(*node_, arguments(), Operand::of(self));
}

bool Predicate::evaluateWithObject(const ManagedObjectPtr& object) const {
    // Null is evaluated as a nil value and not rejected outright: each key then gives nil, so a
    // condition such as name == nil holds.
    if (!object) return evaluateWithObject(Value());
    return evaluateWithObject(*object);
}

bool Predicate::evaluateWithObject(const Value& value) const {
    if (error_) return false;
    if (!node_) return true;
    return detail::evaluate(*node_, arguments(), Operand::scalar(value));
}

// Keeps the order of the input. An errored predicate gives an empty array, and one without a node
// gives all the elements.
foundation::Array Predicate::filteredArray(const foundation::Array& array) const {
    foundation::Array out;
    for (const auto& v : array)
        if (evaluateWithObject(v)) out.push_back(v);
    return out;
}

}  // namespace store
