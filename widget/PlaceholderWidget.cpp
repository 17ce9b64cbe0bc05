/*
 * Supplies a bundle with one home widget and one sleep-timer activity. The host asks
 * PlaceholderProvider for entries; snapshot and timeline both come from current(), which reads the
 * last played item from the app group, and homeView turns an entry into a view and its tap link.
 * activityView works apart from this, from the activity state it is handed.
 */
#include "widget/PlaceholderWidget.h"

#include "extension/CountdownLabel.h"
#include "foundation/UserDefaults.h"
#include "ui/Font.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "widget/SleepTimerAttributes.h"

namespace tunora {

namespace {

// The same texts as kAppGroupSuite and kPlayableMetaDataKey in widget/PlayableDetail.h; they have
// to change together, or this widget reads another item than PlayableDetail does.
constexpr const char* kSuite = "group.tunora.shared";
constexpr const char* kMetadataKey = "playableMetaDataForHomeWidget";

struct PlaceholderEntry : extension::TimelineEntry {
    std::string text;
    std::string url;
};

class PlaceholderProvider : public extension::TimelineProvider {
public:
    extension::TimelineEntryPtr placeholder(const extension::TimelineProviderContext&) override {
        auto e = std::make_shared<PlaceholderEntry>();
        e->date = foundation::Date::now();
        e->text = "--------";
        return e;
    }
    void getSnapshot(const extension::TimelineProviderContext&,
                     std::function<void(extension::TimelineEntryPtr)> completion) override {
        completion(current());
    }
    void getTimeline(const extension::TimelineProviderContext&,
                     std::function<void(extension::Timeline)> completion) override {
        // The single entry is a reading of the item as it is now; a later change shows only once
        // the host asks again.
        completion({{current()}, extension::TimelineReloadPolicy::atEnd()});
    }

private:
    static extension::TimelineEntryPtr current() {
        auto e = std::make_shared<PlaceholderEntry>();
        e->date = foundation::Date::now();
        auto suite = foundation::UserDefaults::suite(kSuite);
        suite->synchronize();
        const auto item = suite->dictionaryForKey(kMetadataKey);
        const std::string title = item["title"].stringValue();
        // An item with no title falls back to its name.
        e->text = title.empty() ? item["name"].stringValue() : title;
        const bool radio = item["isRadio"].boolValue();
        // Without a text "parentId" the link stays empty. With base "B/", parent 7 and id 9, a
        // station gives "B/s/7?autoplay=true" and an episode "B/p/7/9?autoplay=true".
        if (item["parentId"].isString()) {
            e->url = item["baseWebURL"].stringValue() + (radio ? "s/" : "p/") +
                     item["parentId"].string() +
                     (radio ? "" : "/" + item["id"].stringValue()) + "?autoplay=true";
        }
        return e;
    }
};

std::shared_ptr<ui::Label> label(const std::string& text, double size) {
    auto l = std::make_shared<ui::Label>();
    l->setText(text);
    l->setFont(ui::Font::boldSystemFontOfSize(size));
    l->setTextColor(ui::Color::white(0.2));
    l->setNumberOfLines(2);
    return l;
}

extension::WidgetView homeView(const extension::TimelineEntry& entry) {
    // The cast is unchecked: this view may only be paired with a provider whose entries are
    // PlaceholderEntry.
    const auto& e = static_cast<const PlaceholderEntry&>(entry);
    auto root = ui::View::create();
    root->setBackgroundColor(ui::Color::white(0.94));
    root->layer()->setCornerRadius(20);
    auto text = label(e.text, 15);
    text->setFrame({16, 102, 138, 52});
    root->addSubview(text);
    return {root, e.url};
}

extension::WidgetView activityView(const extension::ActivityViewContext& ctx) {
    auto root = ui::View::create();
    root->setBackgroundColor(ui::Color::white(0.1));
    const auto state = widget::SleepTimerAttributes::ContentState::decode(ctx.state);
    auto name = label(state ? state->stationName : std::string(), 15);
    // Replaces the dark grey that label() sets, which would hardly show on this near-black
    // background.
    name->setTextColor(ui::Color::white());
    name->setFrame({15, 15, 200, 40});
    // A state that does not decode gives an empty name and a target at the reference date, long
    // past.
    auto countdown = extension::CountdownLabel::create(
        state ? state->sleepTime : foundation::Date::fromTimeIntervalSinceReferenceDate(0));
    countdown->setFont(ui::Font::boldSystemFontOfSize(22));
    countdown->setTextColor(ui::Color::rgb255(0, 200, 120));
    countdown->setFrame({15, 60, 180, 30});
    root->addSubview(name);
    root->addSubview(countdown);
    return {root, "https://www.tunora.de/action/show_sleeptimer"};
}

}  // namespace

extension::WidgetBundle placeholderWidgetBundle() {
    extension::WidgetBundle bundle;
    bundle.widgets.push_back({"TuWidget", std::make_shared<PlaceholderProvider>(), homeView,
                              "Recently listened", "", {extension::WidgetFamily::systemSmall}});
    bundle.activities.push_back({widget::SleepTimerAttributes::TypeName, activityView, activityView, activityView,
                                 activityView, activityView});
    return bundle;
}

}  // namespace tunora
