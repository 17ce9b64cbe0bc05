#pragma once
// Callbacks of data tasks created without a completion handler.
#include <functional>

#include "foundation/Value.h"
#include "net/URLSessionTaskDelegate.h"

namespace net {

class URLSessionDataTask;
class URLResponse;

enum class URLSessionResponseDisposition { Cancel = 0, Allow = 1 };

class URLSessionDataDelegate : public virtual URLSessionTaskDelegate {
public:
    using URLSessionTaskDelegate::URLSession;

    // didReceiveResponse: no data is delivered before the handler answers. Default: allow.
    virtual void URLSession(net::URLSession& session, URLSessionDataTask& dataTask,
                            const URLResponse& response,
                            std::function<void(URLSessionResponseDisposition)> completionHandler);
    // didReceiveData: the next piece of the body.
    virtual void URLSession(net::URLSession& session, URLSessionDataTask& dataTask,
                            const foundation::Data& data);
};

}  // namespace net
