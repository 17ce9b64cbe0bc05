/*
 * Turns an Error into one line of text or into a dictionary Value, and rebuilds an Error from such
 * a dictionary. Underlying errors are handled by recursion in both directions, so the two
 * dictionary functions must agree on the keys.
 */
#include "foundation/Result.h"

#include "foundation/Value.h"

namespace foundation {

std::string Error::description() const {
    // An empty domain with code 5 and message "x" gives "Error 5: x".
    std::string out = domain.empty() ? std::string("Error") : domain;
    out += " ";
    out += std::to_string(code);
    if (!message.empty()) {
        out += ": ";
        out += message;
    }
    return out;
}

namespace {
constexpr const char* kUnderlyingKey = "NSUnderlyingErrorKey";
constexpr const char* kMultipleUnderlyingKey = "NSMultipleUnderlyingErrorsKey";
}  // namespace

Value Error::completeDescription() const {
    Value out = Value::dictionary();
    if (!domain.empty()) out.set("domain", domain);
    if (code != 0) out.set("code", code);
    if (!message.empty()) out.set("localizedDescription", message);
    if (!failureReason.empty()) out.set("localizedFailureReason", failureReason);
    out.set("debugDescription", description());
    if (!underlying.empty()) out.set(kUnderlyingKey, underlying.front().completeDescription());
    // With two underlying errors the first is written twice, under the single key and under the
    // numbered key ending in 0; the second ends in 1.
    if (underlying.size() > 1)
        for (std::size_t i = 0; i < underlying.size(); ++i)
            out.set(kMultipleUnderlyingKey + std::to_string(i),
                    underlying[i].completeDescription());
    return out;
}

Error Error::fromCompleteDescription(const Value& d) {
    Error e;
    e.domain = d["domain"].stringValue();
    e.code = d["code"].integerValue();
    e.message = d["localizedDescription"].stringValue();
    e.failureReason = d["localizedFailureReason"].stringValue();
    // The numbered keys are tried first because they hold the full list, while the single key
    // holds only its first entry.
    if (d[kMultipleUnderlyingKey + std::string("0")].isDictionary()) {
        for (std::size_t i = 0;; ++i) {
            const Value& u = d[kMultipleUnderlyingKey + std::to_string(i)];
            // Reading stops at the first number without a dictionary, so the numbers must run from
            // 0 without gaps.
            if (!u.isDictionary()) break;
            e.underlying.push_back(fromCompleteDescription(u));
        }
    } else if (d[kUnderlyingKey].isDictionary()) {
        e.underlying.push_back(fromCompleteDescription(d[kUnderlyingKey]));
    }
    return e;
}

}  // namespace foundation
