#pragma once
// A challenge handed to a session's delegate, and the answers it may give.
#include <functional>
#include <optional>

#include "net/URLCredential.h"
#include "net/URLProtectionSpace.h"

namespace net {

enum class URLSessionAuthChallengeDisposition {
    UseCredential,
    PerformDefaultHandling,
    CancelAuthenticationChallenge,
    RejectProtectionSpace,
};

using URLSessionChallengeCompletionHandler =
    std::function<void(URLSessionAuthChallengeDisposition, std::optional<URLCredential>)>;

class URLAuthenticationChallenge {
public:
    explicit URLAuthenticationChallenge(URLProtectionSpace space) : space_(std::move(space)) {}
    const URLProtectionSpace& protectionSpace() const { return space_; }
    int previousFailureCount() const { return 0; }

private:
    URLProtectionSpace space_;
};

}  // namespace net
