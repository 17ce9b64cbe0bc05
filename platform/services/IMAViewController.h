#pragma once
// The pre-roll ad player: requests an audio ad for a station from the ad server (with the
// publisher-provided id and the pre-roll privacy parameters from user defaults), plays the
// clip and shows a countdown until the programme starts.
#include <functional>
#include <memory>
#include <string>

#include "services/AdViewController.h"
#include "services/CallLog.h"
#include "ui/ViewController.h"

namespace av {
class Player;
}
namespace ui {
class Button;
class Label;
}  // namespace ui

namespace services {

class IMAViewController : public ui::ViewController, public AdViewController {
public:
    // The user-defaults key whose text is appended to every ad request.
    static constexpr const char* PrerollPrivacyParametersKey = "PrerollPrivacyParameters";

    IMAViewController();
    ~IMAViewController() override;
    const char* className() const override { return "IMAViewController"; }

    void setAdUnitID(std::string adUnitID) { adUnitID_ = std::move(adUnitID); }
    const std::string& adUnitID() const { return adUnitID_; }
    void setPublisherProvidedID(std::string ppid) { ppid_ = std::move(ppid); }
    // Seconds the clip may take to start playing before the ad counts as failed.
    void setLoadTimeout(double seconds) { loadTimeout_ = seconds; }

    void startAdForStation(const foundation::Value& station) override;
    void setPrerollStatusDelegate(std::weak_ptr<PrerollStatusDelegate> delegate) override;
    void skipVideoAdWithReason(std::string_view reason) override;
    void setAfterPrerollCompletionHandler(std::function<void()> handler) override;

    bool isAdRunning() const { return running_; }
    // Whole seconds left, as the countdown shows them.
    int remainingSeconds() const { return remaining_; }
    // "More info": reports the tap and pings the click.
    void tapMoreInfo();
    std::shared_ptr<ui::Label> countdownLabel() const { return countdown_; }

    CallLog& callLog() { return log_; }

protected:
    void loadView() override;

private:
    void report(unsigned status);
    void play(const std::string& mediaURL);
    void tick();
    void end(unsigned status);
    void updateCountdown();
    std::shared_ptr<IMAViewController> self();

    std::string adUnitID_, ppid_, stationName_, clickURL_;
    double loadTimeout_ = 10;
    double duration_ = 0;
    double startedAt_ = -1;
    double requestedAt_ = 0;
    int remaining_ = 0;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::weak_ptr<PrerollStatusDelegate> delegate_;
    std::function<void()> afterPreroll_;
    std::unique_ptr<av::Player> player_;
    std::shared_ptr<ui::Label> title_, countdown_, station_;
    std::shared_ptr<ui::Button> moreInfo_;
    CallLog log_;
};

}  // namespace services
