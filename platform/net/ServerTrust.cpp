/*
 * Holds the constructors of a server's trust and of the protection space that carries it, and
 * makes a credential from a trust. Nothing is verified here: the outcome is stored as the caller
 * passes it, and evaluate() returns just that.
 */
#include "net/ServerTrust.h"

#include "net/URLCredential.h"
#include "net/URLProtectionSpace.h"

namespace net {

ServerTrust::ServerTrust(std::string host, std::vector<foundation::Data> chain, bool verified,
                         std::string failureReason)
    : host_(std::move(host)),
      chain_(std::move(chain)),
      verified_(verified),
      failureReason_(std::move(failureReason)) {}

URLProtectionSpace::URLProtectionSpace(std::string host, int port, std::string protocol,
                                       std::string authenticationMethod,
                                       std::shared_ptr<const ServerTrust> serverTrust)
    : host_(std::move(host)),
      port_(port),
      protocol_(std::move(protocol)),
      method_(std::move(authenticationMethod)),
      trust_(std::move(serverTrust)) {}

// The one public way to build a credential around a trust, as that constructor is private.
URLCredential URLCredential::credentialForTrust(std::shared_ptr<const ServerTrust> trust) {
    return URLCredential(std::move(trust));
}

}  // namespace net
