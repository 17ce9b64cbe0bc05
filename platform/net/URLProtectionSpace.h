/*
 * Describes the origin of an authentication challenge as a plain value that cannot be changed
 * through its accessors. Copies share one ServerTrust through the pointer.
 */
#pragma once
// Where a challenge comes from: host, port, protocol and authentication method.
#include <memory>
#include <string>

namespace net {

// A declaration is enough, as this header only handles shared pointers to the type.
class ServerTrust;

inline constexpr const char* URLAuthenticationMethodServerTrust =
    "NSURLAuthenticationMethodServerTrust";
inline constexpr const char* URLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";

class URLProtectionSpace {
public:
    URLProtectionSpace(std::string host, int port, std::string protocol,
                       std::string authenticationMethod,
                       std::shared_ptr<const ServerTrust> serverTrust = nullptr);

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& protocol() const { return protocol_; }
    const std::string& authenticationMethod() const { return method_; }
    // Set for server-trust challenges.
    const std::shared_ptr<const ServerTrust>& serverTrust() const { return trust_; }

private:
    std::string host_;
    int port_;
    std::string protocol_;
    std::string method_;
    // Null unless the creator passes a trust, so check it before use.
    std::shared_ptr<const ServerTrust> trust_;
};

}  // namespace net
