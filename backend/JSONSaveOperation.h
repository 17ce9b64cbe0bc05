#pragma once
// The save step of one backend answer: by its download type, hands the decoded answer,
// the request's additional data and URL to exactly one store method. The radio and
// podcast tag lists are kept here, in the standard user defaults.
#include <memory>
#include <string>
#include <string_view>

#include "backend/TNRDownloadType.h"
#include "foundation/OperationQueue.h"
#include "foundation/Value.h"

namespace tunora {

class JSONSaveOperation : public foundation::Operation {
public:
    static constexpr const char* kTagListSavedNotification = "TagListSaved";

    static std::shared_ptr<JSONSaveOperation> initWithJSON(const foundation::Value& json,
                                                           TNRDownloadType downloadType);
    JSONSaveOperation(foundation::Value json, TNRDownloadType downloadType);

    void main() override { saveJSONData(); }
    void saveJSONData();

    void saveRadioTags(const foundation::Value& json);
    void savePodcastTags(const foundation::Value& json);
    // Stores the list under the key when it changed, drops its "sorted_" cache and
    // announces TagListSaved for the key.
    void saveTagListWithKey(std::string_view key, const foundation::Value& json);
    void showServerJsonAnswer(const foundation::Value& json);

    const foundation::Value& json() const { return json_; }
    void setJson(foundation::Value json) { json_ = std::move(json); }
    TNRDownloadType downloadType() const { return downloadType_; }
    void setDownloadType(TNRDownloadType type) { downloadType_ = type; }
    const foundation::Value& additionalData() const { return additionalData_; }
    void setAdditionalData(foundation::Value data) { additionalData_ = std::move(data); }
    const std::string& urlString() const { return urlString_; }
    void setUrlString(std::string url) { urlString_ = std::move(url); }

private:
    foundation::Value json_;
    TNRDownloadType downloadType_;
    foundation::Value additionalData_;
    std::string urlString_;
};

}  // namespace tunora
