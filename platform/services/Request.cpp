/*
 * Settles a request once: the first complete or fail records the outcome, then tells the delegate
 * if it still exists, and later calls are ignored.
 */
#include "services/Request.h"

namespace services {

void Request::complete() {
    if (state_ != State::Pending) return;
    state_ = State::Completed;
    if (auto d = delegate_.lock()) d->requestDidComplete(*this);
}

void Request::fail(foundation::Error error) {
    if (state_ != State::Pending) return;
    state_ = State::Failed;
    error_ = error;
    if (auto d = delegate_.lock()) d->didFailWithError(*this, error);
}

}  // namespace services
