#pragma once
// Byte counts for display: "532 bytes", "12 KB", "12.3 MB", "1.25 GB" ("12,3 MB" in
// German). File and decimal counts use 1000 bytes per KB, memory and binary 1024.
#include <cstdint>
#include <string>

#include "foundation/Locale.h"

namespace foundation {

class ByteCountFormatter {
public:
    enum class CountStyle { File, Memory, Decimal, Binary };

    ByteCountFormatter();
    void setCountStyle(CountStyle style) { style_ = style; }
    CountStyle countStyle() const { return style_; }
    void setLocale(const Locale& locale) { locale_ = locale; }

    // Whole bytes and KB, one fraction digit for MB, two from GB; trailing zeros dropped;
    // zero is spelled ("Zero KB").
    std::string stringFromByteCount(std::int64_t count) const;
    static std::string stringFromByteCount(std::int64_t count, CountStyle style);

private:
    CountStyle style_ = CountStyle::File;
    Locale locale_;
};

}  // namespace foundation
