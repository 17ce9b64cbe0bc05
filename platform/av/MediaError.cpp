/*
 * Turns a numeric code into a complete error: make() joins the code with the domain its range
 * selects and a fixed text. codeForHTTPStatus() supplies such a code for a failed request. Status
 * 404, for example, becomes -1008, which make() puts in the URL domain with the text for an
 * unavailable resource. The functions hold no state.
 */
#include "av/MediaError.h"

namespace av {

std::string MediaError::description(long long code) {
    switch (code) {
        case Cancelled:
            return "cancelled";
        case BadURL:
            return "unsupported URL";
        case TimedOut:
            return "The request timed out.";
        case UnsupportedURL:
            return "unsupported URL";
        case CannotFindHost:
            return "A server with the specified hostname could not be found.";
        case CannotConnectToHost:
            return "Could not connect to the server.";
        case NetworkConnectionLost:
            return "The network connection was lost.";
        case ResourceUnavailable:
            return "The requested resource is unavailable.";
        case NotConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case BadServerResponse:
            return "The server returned a bad response.";
        case UserAuthenticationRequired:
            return "The server requires authentication.";
        case FileDoesNotExist:
            return "The requested file does not exist.";
        case NoPermissionsToReadFile:
            return "No permission to read the file.";
        case Unknown:
            return "The operation could not be completed.";
        case MediaServicesWereReset:
            return "Media services were reset.";
        case FileFormatNotRecognized:
            return "Cannot Open: this media format is not supported.";
        case ServerIncorrectlyConfigured:
            return "The server is not correctly configured.";
        case MediaPipelineFailed:
            return "The operation could not be completed (the media could not be decoded).";
        default:
            // A code without its own text keeps its number in the message, so -5 reads "Unknown
            // error -5".
            return "Unknown error " + std::to_string(code);
    }
}

// The codes are negative, so the lowest range must be tested first: -16830 would also pass the
// -11000 test. -11828 fails the first test and passes the second, and -1008 fails both and falls
// to the URL domain, as does zero or a positive code.
const char* MediaError::domainFor(long long code) {
    if (code <= -12000) return CoreMediaErrorDomain;
    return code <= -11000 ? AVFoundationErrorDomain : URLErrorDomain;
}

foundation::Error MediaError::make(long long code) {
    return foundation::Error{domainFor(code), code, description(code)};
}

// Other statuses, such as 400 or 500, count as a bad response. The caller must pass only failed
// statuses, because 200 would get that code too.
long long MediaError::codeForHTTPStatus(int status) {
    switch (status) {
        case 401:
        case 407:
            return UserAuthenticationRequired;
        case 403:
        case 404:
        case 410:
            return ResourceUnavailable;
        default:
            return BadServerResponse;
    }
}

}  // namespace av
