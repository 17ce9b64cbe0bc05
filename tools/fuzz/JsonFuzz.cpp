// JSON text: parse, and write what parses.
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/JSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = foundation::json::parse(text);
    // Refused text is an ordinary outcome, so the run ends quietly and the writer gets only values
    // the parser made.
    if (!parsed.ok()) return 0;
    (void)foundation::json::write(parsed.value());
    return 0;
}
