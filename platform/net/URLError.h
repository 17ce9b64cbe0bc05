#pragma once
// The URL-loading error domain and its numeric codes; HTTP statuses are never errors.
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace net {

inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";

class URLError {
public:
    enum Code : long long {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        cannotDecodeContentData = -1016,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
        cannotCreateFile = -3000,
        cannotOpenFile = -3001,
        cannotWriteToFile = -3003,
        cannotResumeDownload = -3006,
    };

    // An error of the URL domain; `failingURL` is masked before it enters the message.
    static foundation::Error make(Code code, std::string_view description,
                                  std::string_view failingURL = {});
    static bool isCancellation(const foundation::Error& error);
};

}  // namespace net
