/*
 * Turns predicate format text into a tree of PredicateNode in two passes. Lexer cuts the whole
 * text into tokens first; Parser then walks them by recursive descent, one method per precedence
 * level: OR binds loosest, then AND, then NOT, then a single comparison. Placeholders are not
 * resolved here: each one gets the next index in the caller's argument list. Both passes report
 * trouble by throwing, and parseFormat turns that into a ParsedFormat with a null root and an
 * error text. Results are shared through a process-wide cache keyed by the format text.
 */
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "store/internal/PredicateNode.h"
#include "store/internal/TextOps.h"

namespace store::detail {
namespace {

// A default-made token is End with empty text, which is what next() returns at the end of input.
// number is filled only for Number tokens.
struct Token {
    enum class Type { End, Identifier, Number, String, Op, LParen, RParen, Comma, Format };
    Type type = Type::End;
    std::string text;  // identifier / op / string contents / format letter(s)
    foundation::Value number;
};

// Stops a parse from any depth. parseFormat catches std::exception rather than this type, so the
// out-of-range errors of std::stoll and std::stod become parse errors too.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// toupper is undefined for negative values, hence the cast through unsigned char for bytes of 128
// and above.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class Lexer {
public:
    // Keeps a reference, so the format string must outlive the lexer.
    explicit Lexer(const std::string& s) : s_(s) {}

    // The list ends with exactly one End token and is therefore never empty; Parser::peek and take
    // rely on both.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            out.push_back(t);
            if (t.type == Token::Type::End) return out;
        }
    }

private:
    Token next() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
        Token t;
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        if (c == '(') {
            ++i_;
            t.type = Token::Type::LParen;
            return t;
        }
        if (c == ')') {
            ++i_;
            t.type = Token::Type::RParen;
            return t;
        }
        if (c == ',') {
            ++i_;
            t.type = Token::Type::Comma;
            return t;
        }
        if (c == '\'' || c == '"') return string(c);
        if (c == '%') return format();
        // A sign belongs to the number only when a digit follows directly, so "x > -5" gives the
        // single token -5. A sign without a digit matches no other case and ends in the
        // unexpected-character error.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            ((c == '-' || c == '+') && i_ + 1 < s_.size() &&
             std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))))
            return numberToken();
        // Dots are taken into the identifier, so a key path such as owner.name is one token;
        // Parser::splitPath cuts it up later.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
            c == '$') {
            std::size_t start = i_;
            if (c == '#') ++start;  // #key escapes a reserved word
            ++i_;
            while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) ||
                                      s_[i_] == '_' || s_[i_] == '@' || s_[i_] == '.'))
                ++i_;
            t.type = Token::Type::Identifier;
            t.text = s_.substr(start, i_ - start);
            // The # stays in the text so that keyword tests fail: "#in" is compared as "#IN", not
            // "IN". expression() removes it before the path is split.
            if (c == '#') t.text = "#" + t.text;
            return t;
        }
        // Two-character operators must come before their one-character prefixes. With "<" tried
        // first, "<=" would be read as "<" followed by "=".
        static const char* ops[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>",
                                    "&&", "||", "=",  "<",  ">",  "!"};
        for (const char* op : ops) {
            std::size_t n = std::char_traits<char>::length(op);
            // compare() clamps the length at the end of the text, so a "<" in last place is simply
            // unequal to "<=" and nothing is read past the end.
            if (s_.compare(i_, n, op) == 0) {
                i_ += n;
                t.type = Token::Type::Op;
                t.text = op;
                return t;
            }
        }
        // A modifier such as [cd] becomes an Op token with its brackets kept; the leading bracket
        // is how comparison() tells it from a real operator.
        if (c == '[') {
            std::size_t end = s_.find(']', i_);
            if (end == std::string::npos) throw ParseError("unclosed [ modifier");
            t.type = Token::Type::Op;
            t.text = s_.substr(i_, end - i_ + 1);
            i_ = end + 1;
            return t;
        }
        throw ParseError(std::string("unexpected character '") + c + "'");
    }

    // Starts on the opening quote and ends just past the closing one. A backslash turns n into a
    // newline and t into a tab, and leaves any other character as itself, so \' puts a quote in
    // the text. A regular expression therefore needs its backslashes doubled: \\d in the format
    // reaches the pattern as \d.
    Token string(char quote) {
        Token t;
        t.type = Token::Type::String;
        ++i_;
        while (i_ < s_.size() && s_[i_] != quote) {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                ++i_;
                char e = s_[i_];
                t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                t.text += s_[i_];
            }
            ++i_;
        }
        if (i_ >= s_.size()) throw ParseError("unterminated string");
        ++i_;
        return t;
    }

    // Length modifiers are skipped but kept in the text, so "%lld" yields "lld" and the deciding
    // letter is the last one. A letter outside the list is refused here, before any argument is
    // counted.
    Token format() {
        Token t;
        t.type = Token::Type::Format;
        ++i_;
        std::size_t start = i_;
        while (i_ < s_.size() && (s_[i_] == 'l' || s_[i_] == 'h' || s_[i_] == 'q')) ++i_;
        if (i_ >= s_.size()) throw ParseError("dangling %");
        char f = s_[i_++];
        if (f != '@' && f != 'K' && f != 'i' && f != 'd' && f != 'u' && f != 'f' && f != 'g' &&
            f != 's')
            throw ParseError(std::string("unsupported format %") + f);
        t.text = s_.substr(start, i_ - start);
        return t;
    }

    // A dot or an exponent letter makes the value a double, otherwise it is a 64-bit integer: 3
    // stays an integer while 3.0 becomes a double. An integer too large for long long makes
    // std::stoll throw.
    Token numberToken() {
        Token t;
        t.type = Token::Type::Number;
        std::size_t start = i_;
        if (s_[i_] == '-' || s_[i_] == '+') ++i_;
        bool real = false;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) ||
                                  s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) {
            if (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E') real = true;
            ++i_;
        }
        std::string text = s_.substr(start, i_ - start);
        if (real)
            t.number = foundation::Value(std::stod(text));
        else
            t.number = foundation::Value(static_cast<long long>(std::stoll(text)));
        return t;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// Parsing, evaluating, compiling to SQL and freeing a predicate all recurse once per level,
// and SQLite refuses expressions deeper than 1000: hostile or generated formats are refused
// with a parse error instead of overflowing the stack.
constexpr int kMaxNesting = 100;   // parentheses and NOT
// A chain without parentheses also builds depth, since each further term wraps the tree so far:
// 500 terms joined by AND give 499 nested And nodes. The nesting limit alone would not catch that.
constexpr int kMaxTerms = 500;     // comparisons and TRUE/FALSEPREDICATE

// Meant for one parse: the position and the counters start at zero and are not reset.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    ParsedFormat parse() {
        ParsedFormat out;
        out.root = orExpr();
        // orExpr() stops at the first token it cannot use, so leftovers must be checked for here;
        // otherwise "a == 1 b" would pass as "a == 1".
        if (peek().type != Token::Type::End) throw ParseError("unexpected '" + peek().text + "'");
        out.argumentCount = args_;
        return out;
    }

private:
    using NodePtr = std::shared_ptr<const PredicateNode>;

    // Positions past the end are clamped to the final End token, so lookahead at the end keeps
    // answering End instead of running off the vector.
    const Token& peek(std::size_t k = 0) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    // May push p_ past the last token, which is harmless because reads are clamped.
    Token take() { return t_[std::min(p_++, t_.size() - 1)]; }
    // Keywords match in any letter case, but only as identifiers: a quoted 'AND' is a String token
    // and never a keyword. w must be given in upper case.
    bool isWord(const Token& t, const char* w) const {
        return t.type == Token::Type::Identifier && upper(t.text) == w;
    }

    // Operands come from andExpr(), so AND binds tighter: "a OR b AND c" becomes Or(a, And(b, c)).
    // Repeated ORs group to the left.
    NodePtr orExpr() {
        NodePtr left = andExpr();
        while (isWord(peek(), "OR") || (peek().type == Token::Type::Op && peek().text == "||")) {
            take();
            left = combine(PredicateNode::Kind::Or, left, andExpr());
        }
        return left;
    }

    // Operands come from notExpr(), so "NOT a AND b" negates only a.
    NodePtr andExpr() {
        NodePtr left = notExpr();
        while (isWord(peek(), "AND") || (peek().type == Token::Type::Op && peek().text == "&&")) {
            take();
            left = combine(PredicateNode::Kind::And, left, notExpr());
        }
        return left;
    }

    NodePtr combine(PredicateNode::Kind kind, NodePtr a, NodePtr b) {
        auto n = std::make_shared<PredicateNode>();
        n->kind = kind;
        n->children = {std::move(a), std::move(b)};
        return n;
    }

    // Counts one open parenthesis or NOT for as long as the guard lives. Level 100 passes and
    // level 101 throws. When the constructor throws, the destructor does not run and the count
    // stays raised, which does not matter because the whole parse is abandoned.
    struct Nested {
        explicit Nested(int& depth) : depth_(depth) {
            if (++depth_ > kMaxNesting)
                throw ParseError("nesting deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        ~Nested() { --depth_; }
        int& depth_;
    };

    void countTerm() {
        if (++terms_ > kMaxTerms)
            throw ParseError("more than " + std::to_string(kMaxTerms) + " terms");
    }

    // Calls itself for the operand, so "NOT NOT a" is accepted; each NOT takes one nesting level.
    NodePtr notExpr() {
        if (isWord(peek(), "NOT") || (peek().type == Token::Type::Op && peek().text == "!")) {
            take();
            Nested nested(depth_);
            auto n = std::make_shared<PredicateNode>();
            n->kind = PredicateNode::Kind::Not;
            n->children = {notExpr()};
            return n;
        }
        return primary();
    }

    NodePtr primary() {
        if (peek().type == Token::Type::LParen) {
            // A parenthesised predicate (an expression in parentheses is not supported).
            take();
            Nested nested(depth_);
            NodePtr inner = orExpr();
            // At the end of input take() yields End, so an unclosed parenthesis is reported here.
            if (take().type != Token::Type::RParen) throw ParseError("missing )");
            return inner;
        }
        // Placed after the parenthesis branch so that a group is not counted itself, only the
        // terms inside it.
        countTerm();
        if (isWord(peek(), "TRUEPREDICATE") || isWord(peek(), "FALSEPREDICATE")) {
            auto n = std::make_shared<PredicateNode>();
            n->kind = isWord(take(), "TRUEPREDICATE") ? PredicateNode::Kind::True
                                                      : PredicateNode::Kind::False;
            return n;
        }
        return comparison();
    }

    // Reads an optional quantifier, a left side, an operator, optional modifiers and a right side.
    // "ANY tags.name CONTAINS[c] %@" gives quantifier Any, left path {tags, name}, Contains, the
    // case-insensitive flag and argument 0 on the right.
    NodePtr comparison() {
        auto n = std::make_shared<PredicateNode>();
        n->kind = PredicateNode::Kind::Compare;
        // A key that is really named any, some, all or none has to be written with a leading #, or
        // it is taken as the quantifier.
        if (isWord(peek(), "ANY") || isWord(peek(), "SOME")) {
            take();
            n->quantifier = Quantifier::Any;
        } else if (isWord(peek(), "ALL")) {
            take();
            n->quantifier = Quantifier::All;
        } else if (isWord(peek(), "NONE")) {
            take();
            n->quantifier = Quantifier::NoneOf;
        }
        n->lhs = expression();
        Token op = take();
        // Upper-casing leaves symbols unchanged, so one variable serves both the symbolic and the
        // word operators.
        std::string word = upper(op.text);
        bool negateIn = false;
        // The Op type also covers &&, ||, ! and bracket modifiers; none of them compares two
        // values, so they fall through to the error.
        if (op.type == Token::Type::Op) {
            if (word == "=" || word == "==")
                n->op = Comparison::Equal;
            else if (word == "!=" || word == "<>")
                n->op = Comparison::NotEqual;
            else if (word == "<")
                n->op = Comparison::Less;
            else if (word == "<=" || word == "=<")
                n->op = Comparison::LessEqual;
            else if (word == ">")
                n->op = Comparison::Greater;
            else if (word == ">=" || word == "=>")
                n->op = Comparison::GreaterEqual;
            else
                throw ParseError("expected an operator, got '" + op.text + "'");
        } else if (op.type == Token::Type::Identifier) {
            if (word == "IN")
                n->op = Comparison::In;
            else if (word == "BEGINSWITH")
                n->op = Comparison::BeginsWith;
            else if (word == "ENDSWITH")
                n->op = Comparison::EndsWith;
            else if (word == "CONTAINS")
                n->op = Comparison::Contains;
            else if (word == "LIKE")
                n->op = Comparison::Like;
            else if (word == "MATCHES")
                n->op = Comparison::Matches;
            else
                throw ParseError("expected an operator, got '" + op.text + "'");
        } else {
            throw ParseError("expected an operator");
        }
        (void)negateIn;
        if (peek().type == Token::Type::Op && peek().text.size() > 1 && peek().text[0] == '[') {
            std::string mods = take().text;
            // Walks the letters between the brackets: "[cd]" sets both flags and "[]" sets none. n
            // and l are accepted without setting a flag.
            for (char m : mods.substr(1, mods.size() - 2)) {
                if (m == 'c' || m == 'C')
                    n->flags |= text::CaseInsensitive;
                else if (m == 'd' || m == 'D')
                    n->flags |= text::DiacriticInsensitive;
                else if (m == 'n' || m == 'l') {
                } else {
                    throw ParseError("unknown modifier " + mods);
                }
            }
        }
        n->rhs = expression();
        return n;
    }

    // Returns at least one key and no empty ones, which lets expression() read parts[0] unchecked.
    // "a..b" and "a." are refused.
    static std::vector<std::string> splitPath(const std::string& s) {
        std::vector<std::string> out;
        std::string cur;
        for (char c : s) {
            if (c == '.') {
                if (cur.empty()) throw ParseError("empty key in '" + s + "'");
                out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (cur.empty()) throw ParseError("empty key in '" + s + "'");
        out.push_back(cur);
        return out;
    }

    // Reads one side of a comparison from a single token. The constant branches for YES, NO and
    // NIL leave kind alone because Constant is its default.
    Expression expression() {
        Token t = take();
        Expression e;
        switch (t.type) {
            case Token::Type::Number:
                e.kind = Expression::Kind::Constant;
                e.constant = t.number;
                return e;
            case Token::Type::String:
                e.kind = Expression::Kind::Constant;
                e.constant = foundation::Value(t.text);
                return e;
            case Token::Type::Format: {
                char f = t.text.back();
                e.kind = f == 'K' ? Expression::Kind::KeyArgument : Expression::Kind::Argument;
                // Numbers follow the order in the text, since the left side is parsed before the
                // right: in "%K == %@" the key is argument 0 and the value argument 1.
                e.argument = args_++;
                e.format = f;
                return e;
            }
            case Token::Type::Identifier: {
                std::string w = upper(t.text);
                if (w == "YES" || w == "TRUE") {
                    e.constant = foundation::Value(true);
                    return e;
                }
                if (w == "NO" || w == "FALSE") {
                    e.constant = foundation::Value(false);
                    return e;
                }
                if (w == "NIL" || w == "NULL") {
                    e.constant = foundation::Value();
                    return e;
                }
                std::string text = t.text[0] == '#' ? t.text.substr(1) : t.text;
                auto parts = splitPath(text);
                // "SELF.name" becomes Self with path {name}, and a bare SELF has an empty path.
                if (upper(parts[0]) == "SELF") {
                    e.kind = Expression::Kind::Self;
                    parts.erase(parts.begin());
                } else {
                    e.kind = Expression::Kind::KeyPath;
                }
                e.path = std::move(parts);
                return e;
            }
            default:
                throw ParseError("expected an expression");
        }
    }

    std::vector<Token> t_;
    std::size_t p_ = 0;
    // Index for the next placeholder, and after the parse the number of arguments the format
    // expects.
    int args_ = 0;
    int depth_ = 0;
    int terms_ = 0;
};

}  // namespace

// Gives one spelling per operator whatever the format used, so a comparison written with "=" is
// shown as "==".
const char* comparisonText(Comparison op) {
    switch (op) {
        case Comparison::Equal:
            return "==";
        case Comparison::NotEqual:
            return "!=";
        case Comparison::Less:
            return "<";
        case Comparison::LessEqual:
            return "<=";
        case Comparison::Greater:
            return ">";
        case Comparison::GreaterEqual:
            return ">=";
        case Comparison::In:
            return "IN";
        case Comparison::BeginsWith:
            return "BEGINSWITH";
        case Comparison::EndsWith:
            return "ENDSWITH";
        case Comparison::Contains:
            return "CONTAINS";
        case Comparison::Like:
            return "LIKE";
        case Comparison::Matches:
            return "MATCHES";
    }
    return "?";
}

// Returns a non-null result even for bad input; callers tell failure by the null root and the
// error text. Failures are cached like successes, so a bad format is parsed once and then answered
// from the cache.
std::shared_ptr<const ParsedFormat> parseFormat(const std::string& format) {
    // Never destroyed: context workers may still parse while exit handlers run.
    static std::mutex& mutex = *new std::mutex;
    static auto& cache = *new std::unordered_map<std::string, std::shared_ptr<const ParsedFormat>>;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = cache.find(format);
        if (it != cache.end()) return it->second;
    }
    // Parsing runs without the lock, so a slow format does not block other threads. Two threads
    // may parse the same text at once; emplace keeps the first entry and the other caller gets its
    // own equal result.
    auto parsed = std::make_shared<ParsedFormat>();
    try {
        *parsed = Parser(Lexer(format).run()).parse();
    } catch (const std::exception& e) {
        parsed->root.reset();
        // Long generated formats are cut in the message; the error names the fault.
        std::string shown = format.size() > 200 ? format.substr(0, 200) + "..." : format;
        parsed->error = std::string(e.what()) + " in predicate format \"" + shown + "\"";
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The cache is emptied wholesale once it holds more than 4096 formats, which bounds memory
    // when formats are generated. Results already handed out live on through their shared_ptr.
    if (cache.size() > 4096) cache.clear();
    cache.emplace(format, parsed);
    return parsed;
}

}  // namespace store::detail
