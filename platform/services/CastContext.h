#pragma once
// The cast sender's entry: discovery of the receivers, the cast state and its change
// notification, the session manager, the expanded-controls switch and the one-time
// instructions overlay.
#include <memory>
#include <vector>

#include "services/CastOptions.h"
#include "services/CastState.h"
#include "services/Device.h"
#include "services/SessionManager.h"

namespace services {

class CastButton;

class CastContext {
public:
    static void setSharedInstanceWithOptions(const CastOptions& options);
    // The shared context; one with default options when none was set.
    static CastContext& sharedInstance();
    static void setSharedInstanceForTesting(std::shared_ptr<CastContext> context);

    // Starts discovery at once.
    explicit CastContext(const CastOptions& options);
    ~CastContext();

    CastState castState() const;
    SessionManager& sessionManager() { return sessionManager_; }
    const std::vector<Device>& devices() const { return devices_; }
    // Looks for the receivers again (asynchronously).
    void startDiscovery();

    void setUseDefaultExpandedMediaControls(bool use) { expandedControls_ = use; }
    bool useDefaultExpandedMediaControls() const { return expandedControls_; }

    // Shows the "how to cast" overlay over the button's window once per installation;
    // true when it was shown now.
    bool presentCastInstructionsViewControllerOnceWithCastButton(const std::shared_ptr<CastButton>& button);

    struct Impl;

private:
    void stateMayHaveChanged();

    CastOptions options_;
    SessionManager sessionManager_;
    std::vector<Device> devices_;
    bool expandedControls_ = false;
    CastState lastState_ = CastState::NoDevicesAvailable;
    std::shared_ptr<Impl> impl_;
};

}  // namespace services
