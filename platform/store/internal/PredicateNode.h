#pragma once
// The parsed form of a predicate format. Arguments stay as indexes into the predicate's
// argument list, so one parsed tree serves every call with the same format.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace store::detail {

struct Expression {
    enum class Kind { KeyPath, Constant, Argument, KeyArgument, Self };
    Kind kind = Kind::Constant;
    // Key path components (for KeyPath; for Self/Argument/KeyArgument, what follows it).
    std::vector<std::string> path;
    foundation::Value constant;
    int argument = -1;
    // Format letter of an argument: '@', 'K', or a numeric one ('i', 'd', 'f' ...).
    char format = '@';
};

enum class Comparison {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    In,
    BeginsWith,
    EndsWith,
    Contains,
    Like,
    Matches
};
enum class Quantifier { None, Any, All, NoneOf };

struct PredicateNode {
    enum class Kind { And, Or, Not, Compare, True, False };
    Kind kind = Kind::True;
    std::vector<std::shared_ptr<const PredicateNode>> children;
    Expression lhs, rhs;
    Comparison op = Comparison::Equal;
    int flags = 0;  // text::Flags
    Quantifier quantifier = Quantifier::None;
};

struct ParsedFormat {
    std::shared_ptr<const PredicateNode> root;
    int argumentCount = 0;
    std::string error;
};

// Parses (cached per format text).
std::shared_ptr<const ParsedFormat> parseFormat(const std::string& format);

const char* comparisonText(Comparison op);

}  // namespace store::detail
