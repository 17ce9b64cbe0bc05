#include "screens/settings/AlarmStationSelectorVC.h"

#include "catalogue/EntityManager.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "playback/AlarmManager.h"
#include "screens/settings/SettingsCells.h"
#include "shell/TNRAppDelegate.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/SortDescriptor.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/StackView.h"
#include "ui/TableView.h"
#include "ui/TableViewDataSource.h"
#include "ui/TableViewDelegate.h"

namespace tunora {

using settings::localized;

namespace {
constexpr ui::Color kAlarmStationSelectorVCSystemGreen = ui::Color::rgb255(52, 199, 89);
}

// The last-played list: recent radio stations, the alarm's one ticked; a tap chooses it
// instead of playing it.
struct AlarmStationSelectorVC::List : ui::TableViewDataSource, ui::TableViewDelegate {
    std::vector<store::ManagedObjectPtr> stations;

    void reload() {
        auto& entities = EntityManager::sharedInstance();
        auto request = store::FetchRequest::fetchRequestWithEntityName("Station");
        request.setPredicate(entities.recentRadiosPredicate());
        request.setSortDescriptors({store::SortDescriptor("lastPlayed", false)});
        request.setFetchLimit(kFetchLimit);
        auto result = entities.mainContext()->executeFetchRequest(request);
        stations = result.ok() ? result.value().objects : std::vector<store::ManagedObjectPtr>{};
    }
    long numberOfRowsInSection(ui::TableView&, long) override { return long(stations.size()); }
    ui::TableViewCell::Ptr cellForRowAtIndexPath(ui::TableView& table,
                                                 const ui::IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("alarmStationCell");
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default,
                                                       "alarmStationCell");
        auto& station = *stations.at(std::size_t(ip.row));
        auto subdomain = station.valueForKey("subdomain").stringValue();
        cell->textLabel()->setText(station.valueForKey("name").stringValue());
        cell->textLabel()->setFont(UIFontRadio::tnr_offcBoldFont().fontWithSize(15));
        cell->textLabel()->setTextColor(UIColorRadio::grey80Color());
        cell->setTintColor(kAlarmStationSelectorVCSystemGreen);
        cell->setAccessoryType(AlarmManager::sharedInstance().currentAlarmSubdomain() == subdomain
                                   ? ui::TableViewCellAccessoryType::Checkmark
                                   : ui::TableViewCellAccessoryType::None);
        return cell;
    }
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 56; }
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override {
        table.deselectRowAtIndexPath(ip, true);
        auto subdomain = stations.at(std::size_t(ip.row))->valueForKey("subdomain").stringValue();
        AlarmManager::sharedInstance().setCurrentAlarmSubdomain(subdomain);
        table.reloadData();
    }
};

AlarmStationSelectorVC::AlarmStationSelectorVC() : list_(std::make_shared<List>()) {}
AlarmStationSelectorVC::~AlarmStationSelectorVC() = default;

void AlarmStationSelectorVC::loadView() {
    auto bounds = ui::Screen::mainScreen().bounds();
    auto root = ui::View::create(bounds);
    root->setBackgroundColor(UIColorRadio::grey10Color());

    // The last-played list, with its title.
    lastPlayedStationsContainer_ = ui::View::create(bounds);
    auto listTitle = settings::makeLabel(localized("tnr_label_recentlyListened_stations"),
                                         UIFontRadio::tnr_offcBoldFont().fontWithSize(17),
                                         UIColorRadio::grey80Color());
    listTitle->setFrame({16, 8, bounds.width() - 32, 36});
    listTitle->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    auto table =
        std::make_shared<ui::TableView>(ui::Rect{0, 48, bounds.width(), bounds.height() - 48});
    table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                               ui::ViewAutoresizingFlexibleHeight);
    table->setDataSource(list_.get());
    table->setTableDelegate(list_.get());
    table->setTableFooterView(std::make_shared<ui::View>());
    lastPlayedStationsContainer_->addSubview(listTitle);
    lastPlayedStationsContainer_->addSubview(table);

    // The call to action: discover page or station search.
    discoverRadioContainer_ = ui::View::create(bounds);
    auto copy = settings::makeLabel(localized("tnr_label_actionmodul_discover_radio_copy"),
                                    UIFontRadio::tnr_offcBoldFont().fontWithSize(15),
                                    UIColorRadio::grey80Color());
    copy->setNumberOfLines(0);
    copy->setTextAlignment(ui::TextAlignment::Center);
    copy->setFrame({16, 24, bounds.width() - 32, 72});
    copy->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    discoverRadioContainer_->addSubview(copy);
    double y = 112;
    for (auto [key, action] :
         {std::pair{"tnr_label_discover", &AlarmStationSelectorVC::handleDiscoverRadio},
          std::pair{"tnr_label_search_stations", &AlarmStationSelectorVC::handleSearchStations}}) {
        auto button = ui::Button::create();
        button->setTitle(localized(key));
        button->setFrame({16, y, bounds.width() - 32, 44});
        button->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        // A structured binding is not captured by clang 14: the pointer is copied first.
        button->addTarget(this, ui::ControlEventTouchUpInside,
                          [this, handler = action](ui::Control&, unsigned) { (this->*handler)(); });
        discoverRadioContainer_->addSubview(button);
        y += 52;
    }

    stackView_ = std::make_shared<ui::StackView>(
        std::vector<ui::View::Ptr>{lastPlayedStationsContainer_, discoverRadioContainer_});
    stackView_->setAxis(ui::StackViewAxis::Vertical);
    stackView_->setDistribution(ui::StackViewDistribution::FillEqually);
    stackView_->setFrame(bounds);
    stackView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                    ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(stackView_);
    setView(root);
}

void AlarmStationSelectorVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle(localized("tnr_label_alarm_choose_station"));
    TNRAnalyticsHelper::sharedInstance().logSettingName("alarm");
}

void AlarmStationSelectorVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    settings::styleNavigationBar(*this);
    list_->reload();
    stationsTable().reloadData();
    updateModuleVisibiltyAnimated(false);
}

ui::TableView& AlarmStationSelectorVC::stationsTable() {
    return static_cast<ui::TableView&>(*lastPlayedStationsContainer_->subviews().back());
}

std::vector<std::string> AlarmStationSelectorVC::listedSubdomains() const {
    std::vector<std::string> out;
    for (auto& s : list_->stations) out.push_back(s->valueForKey("subdomain").stringValue());
    return out;
}

bool AlarmStationSelectorVC::shouldShowLastPlayedStationsModule() const {
    auto& entities = EntityManager::sharedInstance();
    return entities.fetchElementCountForEntity("Station", entities.recentRadiosPredicate()) > 0;
}

void AlarmStationSelectorVC::updateModuleVisibiltyAnimated(bool animated) {
    bool showList = shouldShowLastPlayedStationsModule();
    updateModuleVisibilityWithModuleContainer(*lastPlayedStationsContainer_, showList, animated);
    updateModuleVisibilityWithModuleContainer(*discoverRadioContainer_, !showList, animated);
}

void AlarmStationSelectorVC::updateModuleVisibilityWithModuleContainer(ui::View& container,
                                                                       bool show, bool animated) {
    if (container.isHidden() && show && animated) {
        auto* stack = stackView_.get();
        ui::View::animate(0.3, 0, ui::AnimationOptionCurveEaseOut, [&container, stack] {
            container.setHidden(false);
            stack->layoutIfNeeded();
        });
    } else {
        container.setHidden(!show);
    }
}

void AlarmStationSelectorVC::handleDiscoverRadio() {
    dismissViewControllerAnimated(true);
    TNRAppDelegate::sharedInstance().showDiscoverRadio();
}

void AlarmStationSelectorVC::handleSearchStations() {
    dismissViewControllerAnimated(true);
    TNRAppDelegate::sharedInstance().showSearch();
}

}  // namespace tunora
