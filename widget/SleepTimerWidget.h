#pragma once
// The sleep-timer live activity: the lock screen and the island's expanded, compact and
// minimal forms. Everything shown comes from the activity's content state; the countdown
// runs from the clock by itself.
#include <memory>
#include <optional>
#include <string>

#include "extension/ActivityConfiguration.h"
#include "ui/View.h"

namespace foundation {
class Bundle;
}

namespace tunora::widget {

// The application's bundle: the first folder ending in ".app" on the extension bundle's
// path, else the application's resources (this layout keeps the extension's bundle beside
// the application's, not inside it).
foundation::Bundle& containingAppBundle();
// The folder the rule above finds in `extensionPath`, or nothing.
std::optional<std::string> containingAppPath(const std::string& extensionPath);
// The bundle name, lower-cased, ".com" added when it has no dot, "_vantra" removed; the
// brand's configured web domain when that makes no host name.
std::string appDomain();
std::string appDomainForBundleName(const std::string& bundleName);
// https://www.<appDomain>/action/show_sleeptimer
std::string sleepTimerLink();

class LockScreenView : public ui::View {
public:
    explicit LockScreenView(const extension::ActivityViewContext& context);
    const char* className() const override { return "LockScreenView"; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::View> signet_, domain_, countdown_, station_;
};

struct SleepTimerWidget {
    static extension::ActivityConfiguration body();
    // The presentations, for the host and the tests.
    static extension::WidgetView lockScreen(const extension::ActivityViewContext& context);
    static extension::WidgetView expanded(const extension::ActivityViewContext& context);
    static extension::WidgetView compactLeading(const extension::ActivityViewContext& context);
    static extension::WidgetView compactTrailing(const extension::ActivityViewContext& context);
    static extension::WidgetView minimal(const extension::ActivityViewContext& context);
};

}  // namespace tunora::widget
