/*
 * Passes reload requests and the list of placed widgets between processes through small files in
 * the widgets folder. A reload request is a number that goes up by one each time; a reader
 * compares it with the number it saw last, so nothing has to be deleted or acknowledged. The
 * placed widgets are a property list that one side writes whole and the other checks entry by
 * entry.
 */
#include "extension/WidgetCenter.h"

#include <filesystem>
#include <mutex>

#include "extension/internal/AppGroupFiles.h"
#include "foundation/Dispatch.h"
#include "foundation/FilePaths.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"

namespace extension {

namespace {

const foundation::Logger& widgetCenterLog() {
    static const foundation::Logger log("tunora.extension", "WidgetCenter");
    return log;
}

constexpr const char* kAllKinds = "*";

// The "kind-" prefix keeps a kind named "all" apart from the signal for all kinds: "all" gives
// "reload-kind-all", while "*" gives "reload-all".
std::string signalPath(std::string_view kind) {
    return internal::widgetsDirectory() + "/reload-" +
           (kind == kAllKinds ? std::string("all") : "kind-" + std::string(kind));
}

std::string configurationsPath() { return internal::widgetsDirectory() + "/configurations.plist"; }

// The lock covers the read and the write together; otherwise two threads could both read 4 and
// both write 5, and one request would be lost to the reader.
void bump(std::string_view kind) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const long long next = WidgetCenter::reloadGeneration(kind) + 1;
    auto st = internal::writeFileAtomically(signalPath(kind), std::to_string(next));
    if (!st) widgetCenterLog().error("Reload signal not written: " + st.error().message);
}

}  // namespace

WidgetCenter& WidgetCenter::shared() {
    static WidgetCenter center;
    return center;
}

void WidgetCenter::reloadTimelinesOfKind(std::string_view kind) {
    // The kind becomes part of a file name, so it has to be a plain one. "*" is refused because it
    // would raise the signal of all kinds.
    if (!foundation::paths::isPlainFileName(kind) || kind == kAllKinds) {
        widgetCenterLog().error("Reload of a malformed widget kind ignored");
        return;
    }
    bump(kind);
}

void WidgetCenter::reloadAllTimelines() { bump(kAllKinds); }

// An empty or non-numeric text counts as generation 0, so the first request after that writes 1.
long long WidgetCenter::reloadGeneration(std::string_view kind) {
    const std::string text = internal::readFile(signalPath(kind));
    try {
        return text.empty() ? 0 : std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

foundation::Result<std::vector<WidgetInfo>> WidgetCenter::currentConfigurations() const {
    std::error_code ec;
    // A list that was never written is an empty result, not an error.
    if (!std::filesystem::exists(configurationsPath(), ec)) return std::vector<WidgetInfo>{};
    auto doc = foundation::plist::readFile(configurationsPath());
    if (!doc) return foundation::Error{"WidgetCenterErrorDomain", 1,
                                       "Unreadable widget configurations: " + doc.error().message};
    if (!doc->value.isArray()) {
        return foundation::Error{"WidgetCenterErrorDomain", 2, "Malformed widget configurations"};
    }
    std::vector<WidgetInfo> out;
    for (const auto& w : doc->value.arrayValue()) {
        auto family = widgetFamilyFromName(w["family"].stringValue());
        // One bad entry fails the whole call, so a caller never gets a shortened list.
        if (!w["kind"].isString() || !family) {
            return foundation::Error{"WidgetCenterErrorDomain", 2, "Malformed widget configuration"};
        }
        out.push_back({w["kind"].string(), *family});
    }
    return out;
}

void WidgetCenter::getCurrentConfigurations(
    std::function<void(foundation::Result<std::vector<WidgetInfo>>)> completion) {
    // The file is read here, on the caller's thread; only the completion waits for the main loop.
    auto result = currentConfigurations();
    foundation::dispatch::mainAsync([completion, result] {
        if (completion) completion(result);
    });
}

foundation::Status WidgetCenter::setCurrentConfigurations(const std::vector<WidgetInfo>& widgets) {
    foundation::Value list = foundation::Value::array();
    for (const auto& w : widgets) {
        list.append(foundation::Value::dictionary(
            {{"kind", foundation::Value(w.kind)},
             {"family", foundation::Value(widgetFamilyName(w.family))}}));
    }
    return internal::writeFileAtomically(configurationsPath(), foundation::plist::writeXML(list));
}

}  // namespace extension
