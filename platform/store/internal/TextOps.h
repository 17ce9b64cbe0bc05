#pragma once
// String comparison shared by the SQL functions and the in-memory evaluator, so both
// give the same answer: case and diacritic folding, LIKE wildcards, regular expressions
// and ICU collation.
#include <string>
#include <string_view>

struct sqlite3;

namespace store::text {

enum Flags : int { None = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };

enum class Op : int {
    Equal = 0,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    BeginsWith,
    EndsWith,
    Contains,
    Like,
    Matches
};

std::string fold(std::string_view s, int flags);
// The operator on two strings with [c]/[d] flags.
bool compare(Op op, int flags, std::string_view lhs, std::string_view rhs);
// Number of code points (what SQLite's length() counts).
long long length(std::string_view s);

enum class Collation {
    Binary,
    CaseInsensitive,
    Localized,
    LocalizedCaseInsensitive,
    LocalizedStandard
};
int collate(Collation c, std::string_view a, std::string_view b);
const char* collationName(Collation c);  // SQL collation name; nullptr for binary

// tn_str(op, flags, a, b) and the collations, on a connection.
void registerTextFunctions(sqlite3* db);

}  // namespace store::text
