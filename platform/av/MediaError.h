#pragma once
// Error codes the player reports: the URL-loading codes for network failures and the
// media framework's own codes, each with a readable description.
#include <string>

#include "foundation/Result.h"

namespace av {

class MediaError {
public:
    static constexpr const char* URLErrorDomain = "NSURLErrorDomain";
    static constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
    static constexpr const char* CoreMediaErrorDomain = "CoreMediaErrorDomain";

    // URL loading.
    static constexpr long long Cancelled = -999;
    static constexpr long long BadURL = -1000;
    static constexpr long long TimedOut = -1001;
    static constexpr long long UnsupportedURL = -1002;
    static constexpr long long CannotFindHost = -1003;
    static constexpr long long CannotConnectToHost = -1004;
    static constexpr long long NetworkConnectionLost = -1005;
    static constexpr long long ResourceUnavailable = -1008;
    static constexpr long long NotConnectedToInternet = -1009;
    static constexpr long long BadServerResponse = -1011;
    static constexpr long long UserAuthenticationRequired = -1013;
    static constexpr long long FileDoesNotExist = -1100;
    static constexpr long long NoPermissionsToReadFile = -1102;

    // Media framework.
    static constexpr long long Unknown = -11800;
    static constexpr long long MediaServicesWereReset = -11819;
    static constexpr long long FileFormatNotRecognized = -11828;
    static constexpr long long ServerIncorrectlyConfigured = -11850;
    // The media pipeline's own failures: a decoder, demuxer or stream format that broke.
    // Source and network failures never carry it: they keep the URL-loading codes.
    static constexpr long long MediaPipelineFailed = -16830;

    // An error of the matching domain with the code's description.
    static foundation::Error make(long long code);
    static std::string description(long long code);
    static const char* domainFor(long long code);

    // The code for an HTTP status that ended a request (400 and above).
    static long long codeForHTTPStatus(int status);
};

}  // namespace av
