/*
 * Makes identifiers from random bits, raw bytes or text, and turns them back into text. The byte
 * and text routes start from the private tag constructor, so no random numbers are drawn just to
 * be overwritten. Only the random route forces the version and variant bits; given bytes and
 * parsed text are kept as they are.
 */
#include "foundation/UUID.h"

#include <random>

namespace foundation {

UUID::UUID() {
    // random_device reads the kernel's entropy source on Linux.
    thread_local std::random_device device;
    for (std::size_t i = 0; i < bytes_.size(); i += 4) {
        std::uint32_t r = device();
        for (std::size_t k = 0; k < 4; ++k) bytes_[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // Only the high nibble of byte 6 and the top two bits of byte 8 are fixed: 0xAB becomes 0x4B
    // here, and 0xFF becomes 0xBF below.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

UUID UUID::fromBytes(const std::array<std::uint8_t, 16>& bytes) {
    UUID uuid{Uninitialised{}};
    uuid.bytes_ = bytes;
    return uuid;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID uuid{Uninitialised{}};
    std::size_t byte = 0;
    // The groups between hyphens have even lengths, so a digit pair never straddles a hyphen or
    // runs past the end, and the 32 digits fill exactly 16 bytes.
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int value = 0;
        for (int k = 0; k < 2; ++k, ++i) {
            char c = text[i];
            int nibble = c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : -1;
            if (nibble < 0) return std::nullopt;
            value = value * 16 + nibble;
        }
        uuid.bytes_[byte++] = static_cast<std::uint8_t>(value);
    }
    return uuid;
}

std::string UUID::UUIDString() const {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes_[i] >> 4];
        out += kHex[bytes_[i] & 15];
    }
    return out;
}

}  // namespace foundation
