#include "store/internal/SqlCompiler.h"

#include <algorithm>

#include <cstdio>
#include <optional>

#include "store/EntityDescription.h"
#include "store/ManagedObject.h"
#include "store/internal/Evaluator.h"
#include "store/internal/PredicateNode.h"
#include "store/internal/Schema.h"
#include "store/internal/TextOps.h"

namespace store::detail {
namespace {

using foundation::Value;

struct SqlOperand {
    enum class Kind { Scalar, Collection, Constant, ConstList };
    Kind kind = Kind::Scalar;
    std::string expr;        // Scalar; for Collection: the element expression
    std::string from;        // Collection: "FROM ... WHERE ..." selecting elements
    bool objectRef = false;  // the scalar is a row key (compares with objects)
    // A number column (or length): compared with text, it is compared as its text, as in
    // memory, not by SQLite's affinity rules (which would turn "01" into 1).
    bool numeric = false;
    // An indexed number or date column of the row itself: "not nil" on it is also written as
    // a range, which SQLite reads through the index (it reads every row for IS NOT NULL
    // alone, taking it for a test most rows pass; "recently played" is one that few do).
    bool indexedRange = false;
    // objectRef: the entity whose row keys these are. Keys of different entities never
    // name the same object, as in memory, where objects compare by their IDs.
    const EntityDescription* keyEntity = nullptr;
    std::vector<const EntityDescription*> listEntities;  // ConstList of objects
    Value constant;                                      // Constant
    std::vector<Value> list;                             // ConstList
    // A scalar reached through a to-one relationship: the relationship's key column, the
    // destination table with its alias and the scalar on it, so that an equality can select
    // the destination rows first (through their index) instead of one sub-select per row.
    std::string viaKey, viaFrom, viaScalar;
};

static bool sameEntity(const EntityDescription* a, const EntityDescription* b) {
    return !a || !b || a == b || a->name() == b->name();
}

struct Compiler {
    const Schema& schema;
    const std::vector<PredicateArgument>& args;
    std::vector<Value>& params;
    int aliasCounter = 0;
    // Set while compiling a comparison that is a conjunct of the whole predicate: a
    // to-one destination it selects on may join the fetch instead of a sub-select, and its
    // value may be NULL where it excludes the row.
    std::string* joins = nullptr;
    std::vector<CompiledFilter::Join>* joined = nullptr;

    std::string alias() { return "a" + std::to_string(++aliasCounter); }

    std::string bind(const Value& v) {
        params.push_back(v);
        return "?" + std::to_string(params.size());
    }

    static Value objectKey(const ManagedObjectPtr& obj) {
        if (!obj) return Value();
        // An unsaved object has no row: a key that no row has.
        return obj->objectID().isTemporaryID()
                   ? Value(-1)
                   : Value(static_cast<long long>(obj->objectID().primaryKey()));
    }

    // Key path relative to alias `a` of `entity`.
    std::optional<SqlOperand> keyPath(const std::string& a, const EntityDescription& entity,
                                      const std::vector<std::string>& path, std::size_t i,
                                      bool inCollection) {
        if (i >= path.size()) {
            SqlOperand o;
            o.expr = a + ".z_pk";
            o.objectRef = true;
            o.keyEntity = &entity;
            return o;
        }
        const std::string& k = path[i];
        const auto& info = schema.info(entity);
        if (const auto* attr = entity.attributeNamed(k)) {
            if (attr->type == AttributeType::Binary && i + 2 == path.size() &&
                path[i + 1] == "length") {
                // The byte length, from the row or the external file's size: no blob is read.
                SqlOperand o;
                o.expr = "tn_bloblength(" + a + "." + quote(k) + ")";
                o.numeric = true;
                return o;
            }
            if (attr->type == AttributeType::Binary && attr->allowsExternalBinaryDataStorage)
                return std::nullopt;
            SqlOperand o;
            o.expr = a + "." + quote(k);
            o.numeric = attr->type == AttributeType::Integer16 ||
                        attr->type == AttributeType::Integer32 ||
                        attr->type == AttributeType::Integer64 ||
                        attr->type == AttributeType::Double || attr->type == AttributeType::Boolean;
            if (i + 1 == path.size()) {
                o.indexedRange = attr->indexed && (o.numeric || attr->type == AttributeType::Date);
                return o;
            }
            if (i + 2 == path.size() && path[i + 1] == "length" &&
                attr->type == AttributeType::String) {
                o.expr = "length(" + o.expr + ")";
                o.numeric = true;
                return o;
            }
            return std::nullopt;
        }
        int r = entity.relationshipIndex(k);
        if (r < 0) return std::nullopt;
        const auto& rel = entity.relationships()[static_cast<std::size_t>(r)];
        const EntityDescription& dest = *entity.destination(r);
        const auto& destInfo = schema.info(dest);
        const RelInfo& ri = info.rels[static_cast<std::size_t>(r)];
        if (!rel.toMany) {
            if (i + 1 == path.size()) {
                SqlOperand o;
                o.expr = a + "." + quote(k);
                o.objectRef = true;
                o.keyEntity = &dest;
                return o;
            }
            std::string b = alias();
            auto inner = keyPath(b, dest, path, i + 1, inCollection);
            if (!inner || inner->kind != SqlOperand::Kind::Scalar) return std::nullopt;
            if (!inner->objectRef) {
                inner->viaKey = a + "." + quote(k);
                inner->viaFrom = destInfo.table + " " + b;
                inner->viaScalar = inner->expr;
            }
            inner->expr = "(SELECT " + inner->expr + " FROM " + destInfo.table + " " + b +
                          " WHERE " + b + ".z_pk = " + a + "." + quote(k) + ")";
            inner->indexedRange = false;
            return inner;
        }
        if (inCollection) return std::nullopt;  // one to-many level only
        std::string b = alias();
        std::string from;
        switch (ri.storage) {
            case RelStorage::InverseForeignKey:
                from = "FROM " + destInfo.table + " " + b + " WHERE " + b + "." + ri.inverseColumn +
                       " = " + a + ".z_pk";
                break;
            case RelStorage::JoinOwner: {
                std::string j = alias();
                from = "FROM " + ri.joinTable + " " + j + " JOIN " + destInfo.table + " " + b +
                       " ON " + b + ".z_pk = " + j + ".target WHERE " + j + ".owner = " + a +
                       ".z_pk";
                break;
            }
            case RelStorage::JoinInverse: {
                std::string j = alias();
                from = "FROM " + ri.joinTable + " " + j + " JOIN " + destInfo.table + " " + b +
                       " ON " + b + ".z_pk = " + j + ".owner WHERE " + j + ".target = " + a +
                       ".z_pk";
                break;
            }
            case RelStorage::ForeignKey:
                return std::nullopt;
        }
        if (i + 2 == path.size() && path[i + 1] == "@count") {
            SqlOperand o;
            o.expr = "(SELECT COUNT(*) " + from + ")";
            return o;
        }
        auto element = keyPath(b, dest, path, i + 1, true);
        if (!element || element->kind != SqlOperand::Kind::Scalar) return std::nullopt;
        element->kind = SqlOperand::Kind::Collection;
        element->from = from;
        return element;
    }

    std::optional<SqlOperand> expression(const Expression& e, const EntityDescription& entity) {
        switch (e.kind) {
            case Expression::Kind::KeyPath:
            case Expression::Kind::Self:
                return keyPath("t0", entity, e.path, 0, false);
            case Expression::Kind::KeyArgument: {
                if (static_cast<std::size_t>(e.argument) >= args.size()) return std::nullopt;
                auto path =
                    splitKeyPath(args[static_cast<std::size_t>(e.argument)].value().stringValue());
                if (!path.empty() && (path[0] == "self" || path[0] == "SELF"))
                    path.erase(path.begin());
                return keyPath("t0", entity, path, 0, false);
            }
            case Expression::Kind::Constant: {
                SqlOperand o;
                o.kind = SqlOperand::Kind::Constant;
                o.constant = e.constant;
                return o;
            }
            case Expression::Kind::Argument: {
                if (static_cast<std::size_t>(e.argument) >= args.size() || !e.path.empty())
                    return std::nullopt;
                const auto& arg = args[static_cast<std::size_t>(e.argument)];
                SqlOperand o;
                if (arg.isObject()) {
                    o.kind = SqlOperand::Kind::Constant;
                    const ManagedObjectPtr obj = arg.objects().empty() ? nullptr : arg.objects()[0];
                    o.constant = objectKey(obj);
                    o.objectRef = true;
                    if (obj) o.keyEntity = obj->objectID().entity();
                    return o;
                }
                if (const auto* ids = arg.objectIDs()) {
                    o.kind = SqlOperand::Kind::ConstList;
                    o.objectRef = true;
                    for (const auto& id : *ids) {
                        // An unsaved member has no row: a key that no row has.
                        o.list.push_back(id.isTemporaryID()
                                             ? Value(-1)
                                             : Value(static_cast<long long>(id.primaryKey())));
                        o.listEntities.push_back(id.entity());
                    }
                    return o;
                }
                if (arg.isObjects()) {
                    o.kind = SqlOperand::Kind::ConstList;
                    o.objectRef = true;
                    for (const auto& obj : arg.objects()) {
                        o.list.push_back(objectKey(obj));
                        o.listEntities.push_back(obj ? obj->objectID().entity() : nullptr);
                    }
                    return o;
                }
                Operand v = argumentOperand(arg, e.format);
                if (v.kind == Operand::Kind::Collection) {
                    o.kind = SqlOperand::Kind::ConstList;
                    for (const auto& item : v.items) {
                        if (item.kind != Operand::Kind::Scalar) return std::nullopt;
                        o.list.push_back(item.value);
                    }
                    return o;
                }
                o.kind = SqlOperand::Kind::Constant;
                o.constant = v.value;
                if (o.constant.isArray() || o.constant.isDictionary()) return std::nullopt;
                return o;
            }
        }
        return std::nullopt;
    }

    static std::string jsonString(const std::string& s) {
        std::string out = "\"";
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }

    // One bound JSON array, so the SQL text does not depend on the list's length.
    std::optional<std::string> listParam(const std::vector<Value>& list) {
        std::string json = "[";
        for (const auto& v : list) {
            if (json.size() > 1) json += ",";
            if (v.isNil())
                json += "null";
            else if (v.isBool())
                json += v.boolValue() ? "1" : "0";
            else if (v.isInteger())
                json += std::to_string(v.integerValue());
            else if (v.isDouble())
                json += numberText(v);
            else if (v.isDate())
                json += numberText(Value(v.date().timeIntervalSince1970()));
            else if (v.isString())
                json += jsonString(v.string());
            else
                return std::nullopt;
        }
        return bind(Value(json + "]"));
    }

    static Comparison mirror(Comparison op) {
        switch (op) {
            case Comparison::Less:
                return Comparison::Greater;
            case Comparison::LessEqual:
                return Comparison::GreaterEqual;
            case Comparison::Greater:
                return Comparison::Less;
            case Comparison::GreaterEqual:
                return Comparison::LessEqual;
            default:
                return op;
        }
    }

    // A comparison of a scalar SQL expression with the right operand; always 0 or 1, or
    // with bare (a conjunct of the whole predicate, where NULL excludes the row as 0 does)
    // 0, 1 or NULL, without the guards that keep NULL out.
    std::optional<std::string> scalarCompare(const std::string& x, Comparison op,
                                             const SqlOperand& r, int flags, bool bare = false,
                                             bool indexedRange = false) {
        std::string y;
        bool rNull = false;
        if (r.kind == SqlOperand::Kind::Constant) {
            rNull = r.constant.isNil();
            if (!rNull) y = bind(r.constant);
        } else if (r.kind == SqlOperand::Kind::Scalar) {
            y = r.expr;
        } else if (r.kind == SqlOperand::Kind::ConstList) {
            if (op != Comparison::In || flags) return std::nullopt;
            // JSON text cuts strings at a NUL: such lists are bound item by item.
            bool nul = false;
            for (const auto& v : r.list)
                nul = nul || (v.isString() && v.string().find('\0') != std::string::npos);
            if (nul) {
                std::string items;
                for (const auto& v : r.list) items += (items.empty() ? "" : ", ") + bind(v);
                return "IFNULL(" + x + " IN (" + items + "), 0)";
            }
            auto p = listParam(r.list);
            if (!p) return std::nullopt;
            bool anyNil = false;
            for (const auto& v : r.list) anyNil = anyNil || v.isNil();
            // Without a nil in the list the IN gives 0 or 1 once x is there; as a plain term
            // it can use x's index, which IFNULL hides.
            if (!anyNil && bare) return x + " IN (SELECT value FROM json_each(" + *p + "))";
            if (!anyNil)
                return "(" + x + " IS NOT NULL AND " + x + " IN (SELECT value FROM json_each(" +
                       *p + ")))";
            return "IFNULL(" + x + " IN (SELECT value FROM json_each(" + *p + ")), 0)";
        } else {
            return std::nullopt;
        }
        if (op == Comparison::In) return std::nullopt;
        bool constantText = r.kind == SqlOperand::Kind::Constant && r.constant.isString();
        switch (op) {
            case Comparison::Equal:
                if (rNull) return "(" + x + " IS NULL)";
                if (flags && constantText)
                    return "tn_str(0, " + std::to_string(flags) + ", " + x + ", " + y + ")";
                if (flags) return std::nullopt;
                return "(" + x + " IS " + y + ")";
            case Comparison::NotEqual:
                // Every number is at least -infinity, and so is every text and blob.
                if (rNull && indexedRange) return "(" + x + " IS NOT NULL AND " + x + " >= -9e999)";
                if (rNull) return "(" + x + " IS NOT NULL)";
                if (flags && constantText)
                    return "(NOT tn_str(0, " + std::to_string(flags) + ", " + x + ", " + y + "))";
                if (flags) return std::nullopt;
                return "(" + x + " IS NOT " + y + ")";
            case Comparison::Less:
            case Comparison::LessEqual:
            case Comparison::Greater:
            case Comparison::GreaterEqual: {
                if (rNull) return std::string("0");
                if (flags) {
                    if (!constantText) return std::nullopt;
                    int code = op == Comparison::Less        ? 2
                               : op == Comparison::LessEqual ? 3
                               : op == Comparison::Greater   ? 4
                                                             : 5;
                    return "tn_str(" + std::to_string(code) + ", " + std::to_string(flags) + ", " +
                           x + ", " + y + ")";
                }
                const char* sym = op == Comparison::Less        ? " < "
                                  : op == Comparison::LessEqual ? " <= "
                                  : op == Comparison::Greater   ? " > "
                                                                : " >= ";
                // A bound constant is never NULL here, so the comparison is 0 or 1 once x
                // is there; written as plain terms it can use x's index.
                if (r.kind == SqlOperand::Kind::Constant && bare) return x + sym + y;
                if (r.kind == SqlOperand::Kind::Constant)
                    return "(" + x + " IS NOT NULL AND " + x + sym + y + ")";
                return "IFNULL(" + x + sym + y + ", 0)";
            }
            default: {
                if (rNull) return std::string("0");
                int code = op == Comparison::BeginsWith ? 6
                           : op == Comparison::EndsWith ? 7
                           : op == Comparison::Contains ? 8
                           : op == Comparison::Like     ? 9
                                                        : 10;
                return "tn_str(" + std::to_string(code) + ", " + std::to_string(flags) + ", " + x +
                       ", " + y + ")";
            }
        }
    }

    std::optional<std::string> compare(const PredicateNode& n, const EntityDescription& entity) {
        auto l = expression(n.lhs, entity);
        auto r = expression(n.rhs, entity);
        if (!l || !r) return std::nullopt;
        Comparison op = n.op;
        bool lConst =
            l->kind == SqlOperand::Kind::Constant || l->kind == SqlOperand::Kind::ConstList;
        bool rConst =
            r->kind == SqlOperand::Kind::Constant || r->kind == SqlOperand::Kind::ConstList;
        if (lConst && rConst) {
            // Both sides known now: decide in memory with the same rules.
            Operand root;
            return std::string(evaluate(n, args, root) ? "1" : "0");
        }
        if (lConst) {
            if (op != Comparison::Equal && op != Comparison::NotEqual && op != Comparison::Less &&
                op != Comparison::LessEqual && op != Comparison::Greater &&
                op != Comparison::GreaterEqual)
                return std::nullopt;
            if (r->kind == SqlOperand::Kind::Collection || n.quantifier != Quantifier::None)
                return std::nullopt;
            std::swap(l, r);
            op = mirror(op);
        }
        if (l->objectRef && r->objectRef) {
            // An object of another entity has a key that may equal some row's: no row is it.
            if (r->kind == SqlOperand::Kind::Constant && !r->constant.isNil() &&
                !sameEntity(l->keyEntity, r->keyEntity))
                r->constant = Value(-1);
            for (std::size_t i = 0; i < r->listEntities.size() && i < r->list.size(); ++i)
                if (!r->list[i].isNil() && !sameEntity(l->keyEntity, r->listEntities[i]))
                    r->list[i] = Value(-1);
        }
        if (l->numeric && r->kind == SqlOperand::Kind::Constant && r->constant.isString())
            l->expr = "CAST(" + l->expr + " AS TEXT)";
        // SQLite would apply a number column's affinity to the texts of a list, and to a
        // text column compared with a number column ("01" = 1); in memory a number meets a
        // text as text. Such forms are decided in memory.
        if (l->numeric && r->kind == SqlOperand::Kind::ConstList &&
            std::any_of(r->list.begin(), r->list.end(),
                        [](const Value& v) { return v.isString(); }))
            return std::nullopt;
        if (l->kind == SqlOperand::Kind::Scalar && r->kind == SqlOperand::Kind::Scalar &&
            !l->objectRef && !r->objectRef && l->numeric != r->numeric)
            return std::nullopt;
        if (r->kind == SqlOperand::Kind::Collection) return std::nullopt;
        if (l->kind == SqlOperand::Kind::Collection) {
            Quantifier q = n.quantifier == Quantifier::None ? Quantifier::Any : n.quantifier;
            std::optional<std::string> cond;
            if (n.quantifier == Quantifier::None && op == Comparison::Contains) {
                SqlOperand rr = *r;
                cond = scalarCompare(l->expr, Comparison::Equal, rr, n.flags);
            } else {
                cond = scalarCompare(l->expr, op, *r, n.flags);
            }
            if (!cond) return std::nullopt;
            if (q == Quantifier::Any) return "EXISTS(SELECT 1 " + l->from + " AND " + *cond + ")";
            if (q == Quantifier::All)
                return "(NOT EXISTS(SELECT 1 " + l->from + " AND NOT " + *cond + "))";
            return "(NOT EXISTS(SELECT 1 " + l->from + " AND " + *cond + "))";
        }
        if (op == Comparison::Contains && r->kind != SqlOperand::Kind::Constant)
            return std::nullopt;
        if (!l->viaKey.empty() && op == Comparison::Equal && n.flags == 0 &&
            r->kind == SqlOperand::Kind::Constant && !r->constant.isNil()) {
            // "station.subdomain == x": the rows whose key is among the destinations that
            // match; 0 (not NULL) without a destination, as the sub-select form gives.
            auto inner = scalarCompare(l->viaScalar, op, *r, n.flags);
            if (!inner) return std::nullopt;
            const std::string destAlias = l->viaFrom.substr(l->viaFrom.rfind(' ') + 1);
            if (joins) {
                // A conjunct of the whole predicate: the rows whose destination exists and
                // matches, by an inner join (one destination row per key at most, so no row
                // comes twice); SQLite then reads the destination's index first without
                // building a list of its keys.
                const std::string join =
                    " JOIN " + l->viaFrom + " ON " + destAlias + ".z_pk = " + l->viaKey;
                *joins += join;
                if (joined)
                    joined->push_back({join, *inner, l->viaKey,
                                       "SELECT " + destAlias + ".z_pk FROM " + l->viaFrom +
                                           " WHERE " + *inner});
                return *inner;
            }
            return "(" + l->viaKey + " IS NOT NULL AND " + l->viaKey + " IN (SELECT " + destAlias +
                   ".z_pk FROM " + l->viaFrom + " WHERE " + *inner + "))";
        }
        return scalarCompare(l->expr, op, *r, n.flags, joins != nullptr, l->indexedRange);
    }

    std::optional<std::string> node(const PredicateNode& n, const EntityDescription& entity) {
        switch (n.kind) {
            case PredicateNode::Kind::True:
                return std::string("1");
            case PredicateNode::Kind::False:
                return std::string("0");
            case PredicateNode::Kind::Not: {
                auto c = node(*n.children[0], entity);
                if (!c) return std::nullopt;
                return "(NOT " + *c + ")";
            }
            case PredicateNode::Kind::And:
            case PredicateNode::Kind::Or: {
                std::string out;
                for (const auto& c : n.children) {
                    auto part = node(*c, entity);
                    if (!part) return std::nullopt;
                    if (!out.empty()) out += n.kind == PredicateNode::Kind::And ? " AND " : " OR ";
                    out += *part;
                }
                return "(" + out + ")";
            }
            case PredicateNode::Kind::Compare:
                return compare(n, entity);
        }
        return std::nullopt;
    }
};

void collectConjuncts(const PredicateNode& n, std::vector<const PredicateNode*>& out) {
    if (n.kind == PredicateNode::Kind::And) {
        for (const auto& c : n.children) collectConjuncts(*c, out);
    } else {
        out.push_back(&n);
    }
}

}  // namespace

CompiledFilter compileFilter(const Predicate& predicate, const EntityDescription& entity,
                             const Schema& schema) {
    CompiledFilter out;
    if (!predicate.node()) return out;
    std::vector<const PredicateNode*> conjuncts;
    collectConjuncts(*predicate.node(), conjuncts);
    std::string where;
    int aliases = 0;  // distinct aliases across conjuncts
    for (const auto* c : conjuncts) {
        std::vector<Value> params = out.params;
        std::string joins;
        std::vector<CompiledFilter::Join> joined;
        Compiler compiler{schema, predicate.arguments(), params};
        compiler.aliasCounter = aliases;
        if (c->kind == PredicateNode::Kind::Compare) {
            compiler.joins = &joins;
            compiler.joined = &joined;
        }
        auto sql = compiler.node(*c, entity);
        aliases = compiler.aliasCounter;
        if (!sql) {
            out.residual = true;
            continue;
        }
        out.params = std::move(params);
        out.joins += joins;
        for (auto& j : joined) out.joined.push_back(std::move(j));
        where += (where.empty() ? "" : " AND ") + *sql;
    }
    if (!where.empty()) out.where = where;
    return out;
}

CompiledFilter withJoinedKey(const CompiledFilter& filter, std::int64_t key) {
    CompiledFilter out = filter;
    if (filter.joined.size() != 1) return out;
    const auto& j = filter.joined.front();
    const auto joinAt = out.joins.find(j.join);
    const auto conditionAt = out.where.find(j.condition);
    if (joinAt == std::string::npos || conditionAt == std::string::npos) return out;
    out.joins.erase(joinAt, j.join.size());
    out.params.push_back(Value(static_cast<long long>(key)));
    out.where.replace(conditionAt, j.condition.size(),
                      j.foreignKey + " = ?" + std::to_string(out.params.size()));
    out.joined.clear();
    return out;
}

std::string compileKeyPath(const std::string& keyPath, const EntityDescription& entity,
                           const Schema& schema) {
    std::vector<Value> params;
    static const std::vector<PredicateArgument> none;
    Compiler compiler{schema, none, params};
    auto path = splitKeyPath(keyPath);
    auto o = compiler.keyPath("t0", entity, path, 0, false);
    if (!o || o->kind != SqlOperand::Kind::Scalar) return {};
    return o->expr;
}

bool compileOrder(const std::vector<SortDescriptor>& sorts, const EntityDescription& entity,
                  const Schema& schema, std::string* orderBy) {
    std::string out;
    for (const auto& s : sorts) {
        std::string expr = compileKeyPath(s.key(), entity, schema);
        if (expr.empty()) return false;
        text::Collation c = text::Collation::Binary;
        switch (s.comparison()) {
            case SortDescriptor::Comparison::Default:
                break;
            case SortDescriptor::Comparison::CaseInsensitive:
                c = text::Collation::CaseInsensitive;
                break;
            case SortDescriptor::Comparison::Localized:
                c = text::Collation::Localized;
                break;
            case SortDescriptor::Comparison::LocalizedCaseInsensitive:
                c = text::Collation::LocalizedCaseInsensitive;
                break;
            case SortDescriptor::Comparison::LocalizedStandard:
                c = text::Collation::LocalizedStandard;
                break;
        }
        if (!out.empty()) out += ", ";
        out += expr;
        if (const char* name = text::collationName(c)) out += std::string(" COLLATE ") + name;
        out += s.ascending() ? " ASC" : " DESC";
    }
    out += out.empty() ? "t0.z_pk" : ", t0.z_pk";
    *orderBy = out;
    return true;
}

}  // namespace store::detail
