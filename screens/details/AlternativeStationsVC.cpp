/*
 * Builds a sheet that offers stations similar to a given one, with a title, a subtitle, a carousel
 * of stations and a button to the radio discover page. Loading the view creates the parts, fills
 * the carousel and starts listening for late-arriving similar stations. Each refresh chooses texts
 * and a container height, and the layout pass turns that height into frames. Dragging moves the
 * whole sheet relative to a remembered resting origin, which first layout records and the animated
 * reveal renews. The station has to be set before the view loads, since loading reads it.
 */
#include "screens/details/AlternativeStationsVC.h"

#include <algorithm>

#include "catalogue/PlayingInfo.h"
#include "foundation/Bundle.h"
#include "lists/PlayableTableVC.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "shell/TNRAppDelegate.h"
#include "shell/TabBarController.h"
#include "store/ManagedObject.h"
#include "store/MutableOrderedSet.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/Layer.h"
#include "ui/PanGestureRecognizer.h"
#include "ui/PopupBarController.h"
#include "ui/PresentationController.h"

namespace tunora {

namespace {

// The reveal has two stages: the sheet first takes its new height with the texts turned
// transparent, then the container opens and the texts fade in.
constexpr double kRevealFade = 0.2;
constexpr double kRevealGrow = 1.0;
constexpr double kDragDuration = 0.3;

}  // namespace

AlternativeStationsVC::AlternativeStationsVC() = default;

AlternativeStationsVC::~AlternativeStationsVC() {
    // The observer is registered in viewDidLoad, so a controller whose view never loaded has
    // nothing to remove.
    if (similarObserver_)
        foundation::NotificationCenter::defaultCenter().removeObserver(*similarObserver_);
}

// Only stores the station. The carousel's subdomain, the block flag and the logged event are taken
// from it once, in viewDidLoad, so a station set later does not reach them.
void AlternativeStationsVC::setStationMO(ObjectPtr station) { stationMO_ = std::move(station); }

// More than a question: it also hands the current similar stations to the carousel, which is how
// updateGUIantimated refreshes the cards. Without a station it answers true and leaves the
// carousel as it is.
bool AlternativeStationsVC::noAlternativesToShow() {
    if (!stationMO_) return true;
    auto set = stationMO_->mutableOrderedSetValueForKey("similarStations");
    // Counted before the set is moved into the carousel's elements below; afterwards it could no
    // longer be relied on.
    const bool empty = set.count() == 0;
    if (stationList_) stationList_->setPlayableElements(PlayableElements(std::move(set)));
    return empty;
}

// Reads the station afresh at each call and touches no views, so the height follows similar
// stations as they arrive and can be asked for before the view has loaded.
double AlternativeStationsVC::preferredHeight() const {
    if (!stationMO_) return kHeightWithout;
    return stationMO_->objectsValueForKey("similarStations").empty() ? kHeightWithout
                                                                     : kHeightWithAlternatives;
}

// Needs similarStationsContainer_ to exist already. The list gets its settings and elements before
// its view is first asked for, and the view is added between addChildViewController and
// didMoveToParentViewController, the usual order for a child controller.
void AlternativeStationsVC::configureStationList() {
    stationList_ = std::make_shared<PlayableTableVC>();
    auto& list = *stationList_;
    list.setListName(foundation::LocalizedString("tnr_label_similarStations"));
    list.setSystemName(std::string("sheet_stream_error"));
    list.setIsCarousel(true);
    list.setCarouselShouldUpdateOnPlayChanges(false);
    list.setIsLongVersion(false);
    list.setNeedsNowPlaying(false);
    list.setFetchLimit(3);
    list.setCollectionViewShouldAcceptProposedContentOffset(true);
    list.setModuleContentType(1);
    list.setModuleListType(25);
    if (stationMO_) {
        list.setRadioSubdomain(stationMO_->valueForKey("subdomain").stringValue());
        list.setPlayableElements(
            PlayableElements(stationMO_->mutableOrderedSetValueForKey("similarStations")));
    }
    list.setShowLoadingStateIfNeeded(true);
    list.setHideHeader(true);
    addChildViewController(stationList_);
    list.view()->setBackgroundColor(ui::Color::clear());
    // The sheet lies below the window's top strip: an inset for it, taken while the sheet was
    // still being placed, pushed the cards down and cut their names off at the container.
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(list.view().get()))
        scroll->setContentInsetAdjustmentBehavior(
            ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    similarStationsContainer_->addSubview(list.view());
    list.didMoveToParentViewController(this);
    view()->setBackgroundColor(UIColorRadio::grey0Color());
}

void AlternativeStationsVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto& root = *view();
    root.setAccessibilityIdentifier("AlternativeStationsVC");
    root.setClipsToBounds(true);
    grabber_ = std::make_shared<ui::View>();
    grabber_->setBackgroundColor(UIColorRadio::grey50Color());
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFont(UIFontRadio::tnr_headerTextFont());
    titleLabel_->setTextColor(UIColorRadio::grey100Color());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setAccessibilityIdentifier("AlternativeStationsVC.titleLabel");
    subtitleLabel_ = std::make_shared<ui::Label>();
    subtitleLabel_->setFont(UIFontRadio::tnr_articleTextFont());
    subtitleLabel_->setTextColor(UIColorRadio::grey80Color());
    subtitleLabel_->setTextAlignment(ui::TextAlignment::Center);
    subtitleLabel_->setNumberOfLines(0);
    subtitleLabel_->setAccessibilityIdentifier("AlternativeStationsVC.subtitleLabel");
    similarStationsContainer_ = std::make_shared<ui::View>();
    similarStationsContainer_->setClipsToBounds(true);
    similarStationsContainer_->setAccessibilityIdentifier(
        "AlternativeStationsVC.similarStationsContainer");
    discoverStationsButton_ = std::make_shared<ui::Button>();
    discoverStationsButton_->setTitleColor(UIColorRadio::radioGreenColor());
    discoverStationsButton_->setTintColor(UIColorRadio::radioGreenColor());
    discoverStationsButton_->setAccessibilityIdentifier("AlternativeStationsVC.discoverButton");
    discoverStationsButton_->addTarget(this, ui::ControlEventTouchUpInside,
                                       [this](ui::Control&, unsigned) { showRadioDiscover(); });
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{
             grabber_, titleLabel_, subtitleLabel_, similarStationsContainer_,
             discoverStationsButton_})
        root.addSubview(v);
    root.addGestureRecognizer(ui::PanGestureRecognizer::create([this](ui::GestureRecognizer& g) {
        panGestureAction(static_cast<ui::PanGestureRecognizer&>(g));
    }));
    // Comes after the container is created, because the list's view goes into it, and before the
    // first updateGUIantimated, which passes stations to the list.
    configureStationList();

    // The notification handler holds the sheet weakly, so being registered does not keep it alive.
    // shared_from_this requires the controller to be owned by a shared_ptr by the time its view
    // loads.
    std::weak_ptr<AlternativeStationsVC> weak =
        std::static_pointer_cast<AlternativeStationsVC>(shared_from_this());
    similarObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
        "SimilarStationsUpdated", nullptr, foundation::NotificationCenter::Delivery::MainQueue,
        [weak](const foundation::Notification& n) {
            auto self = weak.lock();
            // The notification names its station by subdomain; updates for other stations are
            // ignored. Delivery on the main queue matters because the handler changes views.
            if (self && self->stationMO_ &&
                n.userInfo["subdomain"].stringValue() ==
                    self->stationMO_->valueForKey("subdomain").stringValue())
                self->updateGUIantimated(true);
        });
    isLocallyBlockedRadio_ = PlayingInfo::isRadioWithLocalBlock(stationMO_);
    // Similar stations already stored are shown at once, without animation; those that come later
    // go through the observer and the animated reveal.
    updateGUIantimated(false);
    discoverStationsButton_->layer()->setBorderWidth(1);
    discoverStationsButton_->layer()->setBorderColor(UIColorRadio::radioGreenColor());
    discoverStationsButton_->setOpaque(true);

    const auto subdomain = stationMO_ ? stationMO_->valueForKey("subdomain").stringValue() : "";
    // Logged once per view load, not on refreshes. Whatever PlayingInfo does not report as lacking
    // a valid stream is logged as a streaming error.
    TNRAnalyticsHelper::sharedInstance().logEventWithName(
        "show_sheet_stream_error",
        foundation::Value::dictionary(
            {{"streamid", foundation::Value(subdomain)},
             {"sheet_stream_error_reason",
              foundation::Value(PlayingInfo::isRadioWithoutValidStream(stationMO_)
                                    ? "no_valid_streams_flag"
                                    : "streaming_error")}}));
}

// Three outcomes: no alternatives empties the subtitle and collapses the container, an animated
// refresh opens it in two stages, and a plain one opens it directly. Title and button text are the
// same in all three.
void AlternativeStationsVC::updateGUIantimated(bool animated) {
    const auto title = foundation::LocalizedString("alternative_stations_title");
    const auto subtitle = foundation::LocalizedString("alternative_stations_subtitle");
    const auto button = foundation::LocalizedString("alternative_stations_search_button_title");
    if (noAlternativesToShow()) {
        subtitleLabel_->setText("");
        stationsContainerHeight_ = 0;
    } else if (animated) {
        std::weak_ptr<AlternativeStationsVC> weak =
            std::static_pointer_cast<AlternativeStationsVC>(shared_from_this());
        subtitleLabel_->setText(subtitle);
        auto listView = stationList_->view();
        // The container height stays unchanged during this stage; only the sheet itself is placed
        // anew. Without a presentation the texts merely turn transparent.
        ui::View::animate(
            kRevealFade,
            [this, listView] {
                // The sheet grows to its new preferred height where the presentation
                // places it, not at its old origin.
                if (auto* presentation = presentationController())
                    if (const auto& container = presentation->containerView()) {
                        container->setNeedsLayout();
                        container->layoutIfNeeded();
                    }
                subtitleLabel_->setAlpha(0);
                listView->setAlpha(0);
            },
            [weak, listView](bool) {
                auto self = weak.lock();
                if (!self) return;
                // Growing may have moved the sheet, and drags are measured from pointOrigin_. With
                // the old origin kept, the next drag would make the sheet jump.
                self->pointOrigin_ = self->view()->frame().origin;
                ui::View::animate(kRevealGrow, [self, listView] {
                    listView->setAlpha(1);
                    self->subtitleLabel_->setAlpha(1);
                    self->stationsContainerHeight_ = kStationsHeight;
                    // Called directly, so that the frames change inside the animation block and
                    // the container is seen to open.
                    self->layoutViews();
                });
            });
    } else {
        subtitleLabel_->setText(subtitle);
        stationsContainerHeight_ = kStationsHeight;
    }
    discoverStationsButton_->setTitle(button);
    titleLabel_->setText(title);
    // The layout pass that follows ends in layoutViews, which applies the height chosen above.
    view()->setNeedsLayout();
}

// Stacks the parts downwards, each from the one above. With a subtitle, that label ends at 120 and
// the container starts at 128. Without one, the label has height 0 and ends at 80, the container
// sits at 88 with height 0, and the button moves up to 108.
void AlternativeStationsVC::layoutViews() {
    const auto b = view()->bounds();
    const double W = b.size.width;
    grabber_->setFrame({W / 2 - 18, 8, 36, 5});
    grabber_->layer()->setCornerRadius(5 / 4.0);
    grabber_->setClipsToBounds(true);
    titleLabel_->setFrame({24, 28, W - 48, 48});
    subtitleLabel_->setFrame({24, 80, W - 48, subtitleLabel_->text().empty() ? 0.0 : 40.0});
    const double containerY = subtitleLabel_->frame().maxY() + 8;
    similarStationsContainer_->setFrame({0, containerY, W, stationsContainerHeight_});
    if (stationList_) stationList_->view()->setFrame(similarStationsContainer_->bounds());
    discoverStationsButton_->setFrame(
        {24, similarStationsContainer_->frame().maxY() + 20, W - 48, 44});
    // Half the button's height of 44, which makes its ends round.
    discoverStationsButton_->layer()->setCornerRadius(22);
}

void AlternativeStationsVC::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // Recorded at the first layout only. A later pass can come while the sheet is dragged, and
    // would otherwise take the dragged position for the resting one.
    if (!hasSetPointOrigin_) {
        hasSetPointOrigin_ = true;
        pointOrigin_ = view()->frame().origin;
    }
    auto* presenting = presentingViewController();
    // With no presenting controller the grabber stays visible.
    grabber_->setHidden(presenting && presenting->traitCollection().horizontalSizeClass ==
                                          ui::UserInterfaceSizeClass::Regular);
    layoutViews();
}

void AlternativeStationsVC::traitCollectionDidChange(const ui::TraitCollection& previous) {
    ui::ViewController::traitCollectionDidChange(previous);
    grabber_->setHidden(traitCollection().horizontalSizeClass ==
                        ui::UserInterfaceSizeClass::Regular);
    // The layer was given its border colour in viewDidLoad; it is set again so that the border
    // follows the new traits.
    discoverStationsButton_->layer()->setBorderColor(UIColorRadio::radioGreenColor());
}

void AlternativeStationsVC::dismissController(const std::any&) {
    dismissViewControllerAnimated(true);
}

void AlternativeStationsVC::panGestureAction(ui::PanGestureRecognizer& recognizer) {
    const double t = recognizer.translationInView(view().get()).y;
    if (recognizer.state() == ui::GestureRecognizerState::Ended)
        panGestureEnded(t, recognizer.velocityInView(view().get()).y);
    else if (recognizer.state() == ui::GestureRecognizerState::Changed)
        panGestureChanged(t);
}

// The translation counts from the start of the drag, so it is added to the fixed origin, not to
// the current frame, where it would pile up. With the origin at y 300, a translation of 50 puts
// the sheet at 350. Upward translations do not move it.
void AlternativeStationsVC::panGestureChanged(double t) {
    if (t < 0) return;
    const auto size = view()->frame().size;
    view()->setFrame({pointOrigin_.x, pointOrigin_.y + t, size.width, size.height});
}

void AlternativeStationsVC::panGestureEnded(double t, double velocity) {
    if (t < 0) return;
    const auto size = view()->frame().size;
    std::weak_ptr<AlternativeStationsVC> weak =
        std::static_pointer_cast<AlternativeStationsVC>(shared_from_this());
    // A fast flick or a long pull dismisses. For a sheet 600 high, a slow drag of 210 closes it,
    // while one of exactly 200 slides back.
    if (velocity >= kDismissVelocity || t > size.height / 3) {
        ui::View::animate(
            kDragDuration,
            [this, size] {
                view()->setFrame(
                    {pointOrigin_.x, pointOrigin_.y + size.height, size.width, size.height});
            },
            [weak](bool) {
                // The real dismissal waits until the sheet has slid down by its own height, and is
                // skipped if the controller is gone by then.
                if (auto self = weak.lock()) self->dismissController({});
            });
    } else {
        ui::View::animate(kDragDuration, [this, size] {
            view()->setFrame({pointOrigin_.x, pointOrigin_.y, size.width, size.height});
        });
    }
}

void AlternativeStationsVC::showRadioDiscover() {
    TNRAnalyticsHelper::sharedInstance().logTapButtonName("sheet_stream_error_radio_discover", "",
                                                          "sheet_stream_error");
    auto& app = TNRAppDelegate::sharedInstance();
    // An open full-screen player is closed too, before the discover page is requested.
    if (app.fullscreenPlayerVisible())
        if (auto tabs = app.tabBarController()) tabs->popupBarController().closePopup(true);
    // The discover page is opened from the completion, once the sheet is dismissed. The callback
    // fetches the app delegate anew and captures nothing, so it does not depend on this controller
    // still existing.
    dismissViewControllerAnimated(true,
                                  [] { TNRAppDelegate::sharedInstance().showDiscoverRadio(); });
}

}  // namespace tunora
