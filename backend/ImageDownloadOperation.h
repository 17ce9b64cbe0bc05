#pragma once
// One image download (logo, cover or playlist image) as an asynchronous operation. The
// session is chosen by the server the image lives on; a status 200 hands the bytes to the
// store, anything else stores nothing.
#include <memory>
#include <mutex>
#include <string>

#include "foundation/OperationQueue.h"

namespace net {
class URLSession;
class URLSessionDownloadTask;
}  // namespace net

namespace tunora {

class ImageDownloadOperation : public foundation::Operation {
public:
    static std::shared_ptr<ImageDownloadOperation> initWithImageURL(std::string imageURL,
                                                                    std::string imageName,
                                                                    std::string entityID);
    ImageDownloadOperation(std::string imageURL, std::string imageName, std::string entityID);
    ~ImageDownloadOperation() override;

    void start() override;
    bool isAsynchronous() const override { return true; }
    // Also stops a running download; its completion then ends the operation.
    void cancel() override;
    void done();
    void cancelled();
    // Cancels and drops the task without finishing.
    void cancelDownload();

    const std::string& imageURL() const { return imageURL_; }
    const std::string& imageName() const { return imageName_; }
    const std::string& entityID() const { return entityID_; }
    bool saveBackup() const { return saveBackup_; }
    void setSaveBackup(bool on) { saveBackup_ = on; }

    bool isDownsizedPodcastImage() const { return isDownsizedPodcastImage_; }
    bool isRadioImage() const { return isRadioImage_; }
    bool isPlaylistImage() const { return isPlaylistImage_; }
    bool isRadioAwsBucket() const { return isRadioAwsBucket_; }
    // "RadioImage", "PlaylistImage", "Downsized PodcastImage", "AWS Bucket Image" or
    // "Other Image".
    std::string kindLabel() const;

    // The session of the image's server (one per server and process; a new one for an
    // image of any other server).
    std::shared_ptr<net::URLSession> serverDependentSession() const;

    // Server settings (user defaults, else the development backend of TUNORA_BACKEND_URL).
    static std::string downsizedImageBaseURL();
    static std::string downsizedImageBetaBaseURL();
    static std::string broadcastLogoServerURL();
    static std::string playlistImageServerURL();
    static std::string assetsBucketHost();

private:
    void completed(const std::string& location, int status, bool failed);

    std::string imageURL_;
    std::string imageName_;
    std::string entityID_;
    bool saveBackup_ = false;
    bool isDownsizedPodcastImage_ = false;
    bool isRadioImage_ = false;
    bool isPlaylistImage_ = false;
    bool isRadioAwsBucket_ = false;
    std::mutex mutex_;
    std::shared_ptr<net::URLSessionDownloadTask> sessionTask_;
};

}  // namespace tunora
