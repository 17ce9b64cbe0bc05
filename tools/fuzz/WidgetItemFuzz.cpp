// What the widget reads from the app group: the stored item (a property list; its
// dictionary under the item's key, or itself) made into the record the widget shows, and
// its tap link.
#include <string_view>

#include "FuzzDriver.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "widget/PlayableDetail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (foundation::log::setStderrEnabled(false), true);
    (void)quiet;
    auto doc = foundation::plist::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc.ok()) return 0;
    const foundation::Value& top = doc->value;
    const foundation::Value& item =
        top.isDictionary() && top.contains(tunora::widget::kPlayableMetaDataKey)
            ? top[tunora::widget::kPlayableMetaDataKey]
            : top;
    if (auto detail = tunora::widget::PlayableDetail::fromMetadata(item, nullptr)) {
        (void)tunora::widget::widgetLink(*detail);
        (void)detail->hash();
    }
    return 0;
}
