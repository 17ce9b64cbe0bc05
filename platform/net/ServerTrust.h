#pragma once
// A server's certificate chain as presented during the TLS handshake, with the outcome of
// the system's verification (CA store and host name).
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace net {

class ServerTrust {
public:
    ServerTrust(std::string host, std::vector<foundation::Data> certificateChainDER, bool verified,
                std::string failureReason);

    const std::string& host() const { return host_; }
    // Leaf first, DER encoded.
    const std::vector<foundation::Data>& certificateChain() const { return chain_; }
    // The system's evaluation: true when the chain verifies for the host.
    bool evaluate() const { return verified_; }
    const std::string& failureReason() const { return failureReason_; }

private:
    std::string host_;
    std::vector<foundation::Data> chain_;
    bool verified_;
    std::string failureReason_;
};

}  // namespace net
