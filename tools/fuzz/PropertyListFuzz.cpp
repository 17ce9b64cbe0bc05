// Property lists in the three forms: read, and what reads writes back in XML and binary.
#include <cstdlib>
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace plist = foundation::plist;
    auto doc = plist::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc.ok()) return 0;
    (void)plist::writeXML(doc->value);
    // Text that is not UTF-8 is refused with an error; what is written must read back.
    if (auto bin = plist::writeBinary(doc->value); bin.ok() && !plist::read(*bin).ok())
        std::abort();
    return 0;
}
