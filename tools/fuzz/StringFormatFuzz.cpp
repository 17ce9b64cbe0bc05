// String formats as a translation file may hold them, over a fixed set of arguments.
#include <climits>
#include <cstdlib>
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using foundation::Value;
    static const bool quiet = [] {
        foundation::log::setStderrEnabled(false);
        return true;
    }();
    (void)quiet;
    static const std::vector<Value> args = {Value("text"), Value(INT_MIN), Value(LLONG_MAX),
                                            Value(1e300), Value(0xD800), Value(-1),
                                            Value::array({Value(1)}), Value()};
    std::string out = foundation::stringWithFormat(
        std::string_view(reinterpret_cast<const char*>(data), size), args);
    // Widths and precisions are bounded: the output never grows far past the input.
    if (out.size() > 64 * 1024 + size * 2048) std::abort();
    return 0;
}
