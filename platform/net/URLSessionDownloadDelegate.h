#pragma once
// Callbacks of download tasks created without a completion handler.
#include <cstdint>
#include <string>

#include "net/URLSessionTaskDelegate.h"

namespace net {

class URLSessionDownloadTask;

class URLSessionDownloadDelegate : public virtual URLSessionTaskDelegate {
public:
    using URLSessionTaskDelegate::URLSession;

    // didFinishDownloadingToURL: the file at `location` is removed when this returns; move or
    // read it before. Called for every HTTP status; didCompleteWithError follows.
    virtual void URLSession(net::URLSession& session, URLSessionDownloadTask& downloadTask,
                            const std::string& location) = 0;
    // didWriteData:totalBytesWritten:totalBytesExpectedToWrite: (-1 when unknown).
    virtual void URLSession(net::URLSession& session, URLSessionDownloadTask& downloadTask,
                            std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                            std::int64_t totalBytesExpectedToWrite);
    // didResumeAtOffset:expectedTotalBytes: a task from resume data (or restored at start)
    // continues at `fileOffset` (0 when the server sent the whole file again).
    virtual void URLSession(net::URLSession& session, URLSessionDownloadTask& downloadTask,
                            std::int64_t fileOffset, std::int64_t expectedTotalBytes);
};

}  // namespace net
