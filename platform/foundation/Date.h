#pragma once
// A point in wall-clock time, as seconds since 1970-01-01 UTC.
#include <compare>

namespace foundation {

class Date {
public:
    // Seconds between 1970-01-01 and the platform's reference date 2001-01-01.
    static constexpr double kReferenceOffset = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromTimeIntervalSince1970(double s) { return Date(s); }
    static constexpr Date fromTimeIntervalSinceReferenceDate(double s) {
        return Date(s + kReferenceOffset);
    }
    static constexpr Date distantPast() { return Date(-62135769600.0); }
    static constexpr Date distantFuture() { return Date(64092211200.0); }
    // The current date of foundation::Clock (virtual in tests).
    static Date now();

    constexpr double timeIntervalSince1970() const { return t_; }
    constexpr double timeIntervalSinceReferenceDate() const { return t_ - kReferenceOffset; }
    constexpr double timeIntervalSinceDate(Date other) const { return t_ - other.t_; }
    // Seconds from now to this date (negative when in the past).
    double timeIntervalSinceNow() const;
    constexpr Date dateByAddingTimeInterval(double s) const { return Date(t_ + s); }

    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double t) : t_(t) {}
    double t_ = 0;
};

}  // namespace foundation
