// URLs and percent coding: parse, resolve against a base, and the resolved text reads back
// with the same host.
#include <cstdlib>
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/CharacterSet.h"
#include "foundation/PercentEncoding.h"
#include "foundation/URL.h"
#include "foundation/URLComponents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using foundation::URL;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto url = URL::fromString(text)) {
        (void)url->host();
        (void)url->path();
        (void)url->pathComponents();
    }
    // Parsed once and dereferenced below without a check, so this text has to stay a URL that
    // parses.
    static const auto base = URL::fromString("http://a/b/c/d;p?q");
    if (auto resolved = URL::fromString(text, *base)) {
        // A resolved URL may not change host when its own text is parsed again. A path that begins
        // with "//", for example, would be read as a host if it were written with no authority
        // before it.
        auto again = URL::fromString(resolved->absoluteString());
        if (!again || again->host() != resolved->host()) std::abort();
    }
    (void)foundation::URLComponents::fromString(text);
    (void)foundation::removingPercentEncoding(text);
    (void)foundation::addingPercentEncoding(text, foundation::CharacterSet::URLQueryAllowed());
    return 0;
}
