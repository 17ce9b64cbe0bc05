/*
 * Callbacks for the outcome of a receiver request, with empty defaults so a delegate overrides
 * only what it needs.
 */
#pragma once
// Told how a receiver request ended.
#include <string>

#include "foundation/Result.h"

namespace services {

// Declared, not included: Request.h includes this header, so including it here would be circular.
class Request;

class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;
    virtual void requestDidComplete(Request& request) { (void)request; }
    virtual void didFailWithError(Request& request, const foundation::Error& error) {
        (void)request;
        (void)error;
    }
    virtual void didAbortWithReason(Request& request, int reason) {
        (void)request;
        (void)reason;
    }
};

}  // namespace services
