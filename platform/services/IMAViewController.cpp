/*
 * Runs one pre-roll ad at a time, from the ad request to the completion handler. startAdForStation
 * asks the ad server, play loads the clip it names, tick follows playback, and end tears
 * everything down whatever the outcome. Each accepted start and each end raises generation_;
 * delayed callbacks compare it with the number they captured, so an answer or tick of an earlier
 * ad is ignored. Statuses go through report, which logs them and tells the delegate.
 */
#include "services/IMAViewController.h"

#include <cmath>

#include "av/Player.h"
#include "av/PlayerItem.h"
#include "av/URLAsset.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "services/MobileAds.h"
#include "services/PrerollStatusDelegate.h"
#include "services/internal/AdServer.h"
#include "services/internal/ScreenKit.h"
#include "services/internal/ServiceHTTP.h"
#include "ui/Font.h"

namespace services {

using namespace internal;

namespace {
const foundation::Logger& imaViewControllerLog() {
    static const foundation::Logger log("com.tunora.services", "Preroll");
    return log;
}
// Seconds between two looks at the clip, so a start, a timeout or the end may be noticed about
// this much late.
constexpr double kTick = 0.25;

// Indexed by the numeric status code, so the order must follow the codes; a code of 8 or more
// gives "?".
const char* statusName(unsigned s) {
    static const char* names[] = {"NoAd",    "Error",  "Received",     "Loading",
                                  "Playing", "Tapped", "AudioStopped", "Finished"};
    return s < 8 ? names[s] : "?";
}
}  // namespace

IMAViewController::IMAViewController() {
    setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
}

IMAViewController::~IMAViewController() {
    ++generation_;
    if (player_) player_->pause();
}

// Works only while a shared_ptr owns the controller, so it must not be used in the constructor or
// destructor.
std::shared_ptr<IMAViewController> IMAViewController::self() {
    return std::static_pointer_cast<IMAViewController>(ui::Responder::shared_from_this());
}

void IMAViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(ui::Color::rgb255(18, 18, 20));
    auto column = std::make_shared<ColumnView>(14, ui::EdgeInsets{0, 28, 0, 28});
    title_ = makeLabel("Advertisement", 15, true, ui::Color::white(0.7));
    title_->setTextAlignment(ui::TextAlignment::Center);
    station_ = makeLabel(stationName_, 22, true, ui::Color::white());
    station_->setTextAlignment(ui::TextAlignment::Center);
    countdown_ = makeLabel("", 17, false, ui::Color::white());
    countdown_->setTextAlignment(ui::TextAlignment::Center);
    moreInfo_ = makeButton("More info", ButtonStyle::Outlined, [this] { tapMoreInfo(); });
    for (ui::View::Ptr v : {ui::View::Ptr(title_), ui::View::Ptr(station_),
                            ui::View::Ptr(countdown_), ui::View::Ptr(moreInfo_)})
        column->addSubview(v);
    // Measures the column at full width, then centres it vertically: a height of 244 gives a top
    // of (844 - 244) / 2 = 300.
    const double h = column->sizeThatFits({390, 10000}).height;
    column->setFrame({0, (844 - h) / 2, 390, h});
    root->addSubview(column);
    setView(root);
    // The view may be loaded after an ad has started, so the label is brought up to the current
    // state here.
    updateCountdown();
}

void IMAViewController::setPrerollStatusDelegate(std::weak_ptr<PrerollStatusDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void IMAViewController::setAfterPrerollCompletionHandler(std::function<void()> handler) {
    afterPreroll_ = std::move(handler);
}

void IMAViewController::report(unsigned status) {
    log_.record("status", foundation::Value::dictionary({{"code", static_cast<long long>(status)},
                                                         {"name", statusName(status)}}));
    if (auto d = delegate_.lock()) d->handleAdStatus(status);
}

void IMAViewController::startAdForStation(const foundation::Value& station) {
    const std::string subdomain =
        station["subdomain"].isString() ? station["subdomain"].string().str() : "";
    stationName_ = station["name"].isString() ? station["name"].string() : subdomain;
    // Before the view is loaded there is no label; loadView then takes the text from stationName_.
    if (station_) station_->setText(stationName_);
    log_.record("startAdForStation", foundation::Value::dictionary({{"station", subdomain}}));
    // The running ad goes on untouched, and the ignored request gets no status of its own.
    if (running_) {
        imaViewControllerLog().info("An ad is already running; the new request is ignored");
        return;
    }
    running_ = true;
    // Callbacks created for this ad carry this number and do nothing once it has changed.
    const auto generation = ++generation_;
    requestedAt_ = foundation::Clock::current().monotonic();
    std::vector<std::pair<std::string, std::string>> query{{"iu", adUnitID_},
                                                           {"station", subdomain}};
    if (!ppid_.empty()) query.emplace_back("ppid", ppid_);
    std::string url = makeURL(MobileAds::sharedInstance().serviceURL(), "/preroll", query);
    // The privacy parameters are a ready query text ("&us_privacy=...&rdp=..."): only its
    // well-formed key=value pairs are appended, re-encoded.
    if (auto privacy = foundation::UserDefaults::standardUserDefaults().stringForKey(
            PrerollPrivacyParametersKey)) {
        std::vector<std::pair<std::string, std::string>> extra;
        // Splits at '&' and then at the first '='. "&a=1&b=2=3&=4" gives a with "1" and b with
        // "2=3"; the empty first part and the nameless "=4" are dropped. The loop condition allows
        // start to equal the size, so a trailing '&' yields one last empty part, which is dropped
        // too.
        std::size_t start = 0;
        while (start <= privacy->size()) {
            auto end = privacy->find('&', start);
            auto part =
                privacy->substr(start, end == std::string::npos ? std::string::npos : end - start);
            auto eq = part.find('=');
            if (eq != std::string::npos && eq > 0)
                extra.emplace_back(part.substr(0, eq), part.substr(eq + 1));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        url = makeURL(url, "", extra);
    }
    log_.record("adRequest",
                foundation::Value::dictionary({{"url", url.substr(url.find("/preroll"))}}));
    if (adUnitID_.empty() || url.empty()) {
        imaViewControllerLog().error("Pre-roll without ad unit or ad server address");
        // The error is delivered in a later turn of the main queue, so the caller never gets the
        // status or the completion handler from inside its own startAdForStation call. The
        // captured strong pointer keeps the controller alive until then.
        foundation::dispatch::mainAsync([self = this->self(), generation] {
            if (generation == self->generation_) self->end(AdStatusError);
        });
        return;
    }
    // Held weakly, so a slow request does not keep a discarded controller alive.
    std::weak_ptr<IMAViewController> weak = self();
    sendJSON("GET", url, std::nullopt, MobileAds::sharedInstance().requestTimeout(),
             [weak, generation](foundation::Result<ServiceAnswer> answer) {
                 auto self = weak.lock();
                 if (!self || generation != self->generation_) return;
                 if (!answer) {
                     imaViewControllerLog().info("Pre-roll request failed: " +
                                                 answer.error().description());
                     return self->end(AdStatusError);
                 }
                 // An empty answer (204) means the server has no ad to play, which is reported
                 // apart from a failure.
                 if (answer->status == 204) return self->end(AdStatusNoAd);
                 const auto& body = answer->body;
                 const double duration =
                     body["duration"].isNumber() ? body["duration"].doubleValue() : 0;
                 // A missing or non-numeric duration became 0 above and is refused here. Written
                 // as !(duration > 0), the test refuses NaN as well. Exactly 120 seconds is
                 // accepted, 120.5 is not.
                 if (!body["mediaURL"].isString() || body["mediaURL"].string().empty() ||
                     !(duration > 0) || duration > 120) {
                     imaViewControllerLog().info("Pre-roll answer without a playable clip");
                     return self->end(AdStatusError);
                 }
                 self->duration_ = duration;
                 self->clickURL_ = body["clickURL"].isString() ? body["clickURL"].string().str() : "";
                 self->report(AdStatusReceived);
                 // Sent as soon as the answer is accepted, without waiting for playback; its
                 // result is ignored.
                 if (body["impressionURL"].isString())
                     ping(body["impressionURL"].string(),
                          MobileAds::sharedInstance().requestTimeout(), [](bool) {});
                 self->play(body["mediaURL"].string());
             });
}

void IMAViewController::play(const std::string& mediaURL) {
    report(AdStatusLoading);
    auto url = foundation::URL::fromString(mediaURL);
    if (!url) return end(AdStatusError);
    player_ = std::make_unique<av::Player>(
        std::make_shared<av::PlayerItem>(std::make_shared<av::URLAsset>(*url)));
    player_->play();
    // A negative value means the clip has not started; tick replaces it with the time it first
    // sees the player playing.
    startedAt_ = -1;
    // Restarts the clock, so the load timeout in tick covers only the clip and not the time the ad
    // request took.
    requestedAt_ = foundation::Clock::current().monotonic();
    // Rounded up, so a clip of 14.2 seconds starts its countdown at 15.
    remaining_ = static_cast<int>(std::ceil(duration_));
    updateCountdown();
    const auto generation = generation_;
    std::weak_ptr<IMAViewController> weak = self();
    foundation::dispatch::mainAfter(kTick, [weak, generation] {
        if (auto self = weak.lock(); self && generation == self->generation_) self->tick();
    });
}

// Follows the clip: playing, the countdown, the end (the clip's end or its duration), a
// clip that does not start in time, or one that fails.
void IMAViewController::tick() {
    if (!running_ || !player_) return;
    const double now = foundation::Clock::current().monotonic();
    auto item = player_->currentItem();
    // Checked first, so a clip that breaks midway also ends the ad with an error rather than
    // waiting for a timeout.
    if (item && item->status() == av::PlayerItem::Status::Failed) return end(AdStatusError);
    const bool playing = player_->timeControlStatus() == av::Player::TimeControlStatus::Playing;
    if (startedAt_ < 0) {
        if (playing) {
            startedAt_ = now;
            report(AdStatusPlaying);
        } else if (now - requestedAt_ > loadTimeout_) {
            imaViewControllerLog().info("Pre-roll clip did not start in time");
            return end(AdStatusError);
        }
    }
    if (startedAt_ >= 0) {
        // Uses the clip's own position, so the countdown stands still while playback stalls; clock
        // time is the fallback when the player has no item.
        const double position = item ? item->currentTime() : now - startedAt_;
        // With a duration of 15 and a position of 3.2 this shows 12. The lower bound of 0 covers a
        // position past the announced duration.
        remaining_ = std::max(0, static_cast<int>(std::ceil(duration_ - position)));
        updateCountdown();
        // Accepts a clip slightly shorter than announced: with a duration of 15, a player that has
        // stopped at 14.6 has finished, while one stopped at 10 is treated as stalled.
        const bool endedByItem = item && !playing && position > 0 && position >= duration_ - 0.5;
        // The last condition bounds a stall: the ad ends once the time since its start exceeds the
        // duration plus the load timeout, wherever the position is.
        if (position >= duration_ || endedByItem || now - startedAt_ > duration_ + loadTimeout_) {
            report(AdStatusAudioStopped);
            return end(AdStatusFinished);
        }
    }
    // Each tick schedules the next one, so the returns above are what stops the chain.
    const auto generation = generation_;
    std::weak_ptr<IMAViewController> weak = self();
    foundation::dispatch::mainAfter(kTick, [weak, generation] {
        if (auto self = weak.lock(); self && generation == self->generation_) self->tick();
    });
}

void IMAViewController::end(unsigned status) {
    // Several paths can lead here; this guard lets only the first one finish an ad, so its final
    // status and handler are not repeated.
    if (!running_) return;
    running_ = false;
    // Makes pending ticks and answers stale before the delegate and the handler run.
    ++generation_;
    if (player_) player_->pause();
    player_.reset();
    remaining_ = 0;
    updateCountdown();
    report(status);
    if (presentingViewController()) dismissViewControllerAnimated(false);
    // Moved out and cleared before the call, so it runs once, and a handler that sets a new one
    // for the next ad does not have it wiped afterwards. The explicit nullptr is needed because a
    // moved-from std::function has an unspecified state.
    if (auto handler = std::move(afterPreroll_)) {
        afterPreroll_ = nullptr;
        handler();
    }
}

// Ends the ad with the same final status as a clip that played out, so the completion handler runs
// here too. With no ad running the call is only logged.
void IMAViewController::skipVideoAdWithReason(std::string_view reason) {
    log_.record("skipVideoAdWithReason",
                foundation::Value::dictionary({{"reason", reason}, {"running", running_}}));
    if (!running_) return;
    if (startedAt_ >= 0) report(AdStatusAudioStopped);
    end(AdStatusFinished);
}

// The tap is reported even when the ad has no click address, and the clip keeps playing.
void IMAViewController::tapMoreInfo() {
    if (!running_) return;
    report(AdStatusTapped);
    if (!clickURL_.empty())
        ping(clickURL_, MobileAds::sharedInstance().requestTimeout(), [](bool) {});
}

void IMAViewController::updateCountdown() {
    // play and end also call this when the view has not been loaded, and then there is no label to
    // update.
    if (!countdown_) return;
    // Blank when no ad runs, and also at 0, so "0 s" is never shown.
    countdown_->setText(running_ && remaining_ > 0
                            ? "Your programme starts in " + std::to_string(remaining_) + " s"
                            : "");
}

}  // namespace services
