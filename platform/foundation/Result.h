#pragma once
// Error values and a small expected-like result for platform layers.
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace foundation {

class Value;

struct Error {
    std::string domain;  // e.g. "NSURLErrorDomain", "NSCocoaErrorDomain", "SQLite"
    long long code = 0;
    std::string message;            // human-readable description
    std::string failureReason;      // why it failed, when the source says
    std::vector<Error> underlying;  // what failed beneath it (the first is the direct cause)

    std::string description() const;
    // A dictionary of what is known, each key only when present: "domain", "code" (not 0),
    // "localizedDescription", "localizedFailureReason", "debugDescription"; the first
    // underlying error's own under "NSUnderlyingErrorKey" and, with several, each under
    // "NSMultipleUnderlyingErrorsKey" followed by its index.
    Value completeDescription() const;
    // The error a complete description was made of.
    static Error fromCompleteDescription(const Value& description);
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(v_); }
    template <class U>
    T valueOr(U&& fallback) const {
        return ok() ? value() : T(std::forward<U>(fallback));
    }

private:
    std::variant<T, Error> v_;
};

// For operations that produce nothing but may fail.
struct Ok {};
using Status = Result<Ok>;
inline Status okStatus() { return Status(Ok{}); }

}  // namespace foundation
