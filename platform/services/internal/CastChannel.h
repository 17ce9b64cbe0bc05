#pragma once
// JSON requests to the receiver's control endpoint; answers come back on the main loop.
// A transport failure, an error status or an answer that is not a JSON object ends in an
// error that says which.
#include <functional>
#include <string>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace services::internal {

constexpr const char* kCastErrorDomain = "CastErrorDomain";
enum CastErrorCode : int { kCastErrorNetwork = 1, kCastErrorReceiver = 2, kCastErrorGarbage = 3, kCastErrorNoSession = 4 };

class CastChannel {
public:
    using Completion = std::function<void(foundation::Result<foundation::Value>)>;
    explicit CastChannel(std::string baseURL) : base_(std::move(baseURL)) {}
    const std::string& baseURL() const { return base_; }
    // `body` null: no body. An empty answer (204) gives an empty dictionary.
    void send(const std::string& method, const std::string& path, const foundation::Value& body,
              Completion completion) const;

private:
    std::string base_;
};

}  // namespace services::internal
