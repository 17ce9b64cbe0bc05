#pragma once
// One request to the receiver; its outcome reaches the delegate on the main loop (set the
// delegate right after making the request: the answer never comes synchronously).
#include <memory>
#include <optional>

#include "foundation/Result.h"
#include "services/RequestDelegate.h"

namespace services {

class Request : public std::enable_shared_from_this<Request> {
public:
    enum class State { Pending, Completed, Failed, Aborted };

    void setDelegate(std::weak_ptr<RequestDelegate> delegate) { delegate_ = std::move(delegate); }
    State state() const { return state_; }
    const std::optional<foundation::Error>& error() const { return error_; }

    // The channel's side.
    void complete();
    void fail(foundation::Error error);

private:
    std::weak_ptr<RequestDelegate> delegate_;
    State state_ = State::Pending;
    std::optional<foundation::Error> error_;
};

}  // namespace services
