/*
 * Builds errors of the URL domain, adding the masked URL in brackets when there is one, and
 * recognises cancellation by domain and code together, since codes are unique only within a
 * domain.
 */
#include "net/URLError.h"

#include "net/SecretMasking.h"

namespace net {

foundation::Error URLError::make(Code code, std::string_view description,
                                 std::string_view failingURL) {
    foundation::Error e;
    e.domain = URLErrorDomain;
    e.code = code;
    e.message = std::string(description);
    if (!failingURL.empty()) e.message += " (" + maskedURL(failingURL) + ")";
    return e;
}

bool URLError::isCancellation(const foundation::Error& error) {
    return error.domain == URLErrorDomain && error.code == cancelled;
}

}  // namespace net
