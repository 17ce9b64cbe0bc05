/*
 * Ties the small home widget together: Provider supplies the entries, and each is drawn as a
 * PlayableView whose checked link becomes the tap target.
 */
#include "widget/TuWidget.h"

#include "widget/PlayableView.h"
#include "widget/Provider.h"
#include "widget/WidgetResources.h"

namespace tunora::widget {

extension::WidgetView TuWidgetEntryView::body() const {
    auto view = std::make_shared<PlayableView>(entry.episode, widgetLink(entry.episode));
    return {view, view->tapLink()};
}

extension::WidgetConfiguration TuWidget::body() {
    return {kind,
            std::make_shared<Provider>(std::make_shared<NetworkAPI>()),
            [](const extension::TimelineEntry& entry) {
                // The downcast is unchecked and relies on Provider creating its entries as
                // SimpleEntry.
                return TuWidgetEntryView{static_cast<const SimpleEntry&>(entry)}.body();
            },
            localizedText("tnr_label_recentlyListened"),
            localizedText("tnr_label_stations"),
            {extension::WidgetFamily::systemSmall}};
}

}  // namespace tunora::widget
