#pragma once
// A 128-bit universally unique identifier; random ones are version 4. The text form is
// upper-case, as the platform writes it ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class UUID {
public:
    // A new random (version 4) identifier.
    UUID();
    // Nothing unless the text is 8-4-4-4-12 hexadecimal digits (either case).
    static std::optional<UUID> fromString(std::string_view text);
    static UUID fromBytes(const std::array<std::uint8_t, 16>& bytes);

    std::string UUIDString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    bool operator==(const UUID& other) const { return bytes_ == other.bytes_; }
    bool operator<(const UUID& other) const { return bytes_ < other.bytes_; }

private:
    struct Uninitialised {};
    explicit UUID(Uninitialised) {}
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace foundation
