/*
 * Checks a property name before it can be wrapped, so every holder of one has a well-formed dotted
 * name.
 */
#include "services/ConsentConfiguration.h"

#include <cctype>

#include "services/internal/ServiceHTTP.h"

namespace services {

foundation::Result<PropertyName> PropertyName::create(std::string_view text) {
    bool ok = !text.empty() && text.front() != '.' && text.back() != '.' &&
              text.find('.') != std::string_view::npos && text.find("..") == std::string_view::npos;
    // "app.example" passes, while "app", ".app.x", "app..x" and "app/x" are refused. The cast
    // matters because isalnum is undefined for negative char values.
    for (char c : text)
        ok =
            ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_');
    if (!ok)
        return internal::serviceError(internal::kServiceErrorMalformed,
                                      "Property name must be a dotted name: " + std::string(text));
    return PropertyName(std::string(text));
}

}  // namespace services
