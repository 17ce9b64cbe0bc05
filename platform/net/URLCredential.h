#pragma once
// The answer to a challenge; here only the trust of a server.
#include <memory>

namespace net {

class ServerTrust;

class URLCredential {
public:
    static URLCredential credentialForTrust(std::shared_ptr<const ServerTrust> trust);
    const std::shared_ptr<const ServerTrust>& serverTrust() const { return trust_; }

private:
    explicit URLCredential(std::shared_ptr<const ServerTrust> trust) : trust_(std::move(trust)) {}
    std::shared_ptr<const ServerTrust> trust_;
};

}  // namespace net
