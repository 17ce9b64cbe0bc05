#pragma once
// One running application per user session. The first start owns the well-known name
// "de.tunora.tunora" on the session bus and serves org.freedesktop.Application there; a
// later start (a link opened from the desktop, a quick action, a widget tap) forwards its
// link or action to it and exits. Calls arrive on the main run loop.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace extension {

struct SingleInstanceOptions {
    std::string busName = "de.tunora.tunora";
    std::string objectPath = "/de/tunora/tunora";
    // Empty: the session bus of DBUS_SESSION_BUS_ADDRESS.
    std::string busAddress;
    // Test start only: when set, the primary also serves the view inspection object
    // (kInspectionPath, kInspectionInterface): "Describe" answers `inspectionDescribe()` and
    // "IsIdle" `inspectionIdle()`, both read on the main run loop.
    std::function<std::string()> inspectionDescribe;
    std::function<bool()> inspectionIdle;
    // "InputTaken": the input the program has taken so far (JSON), for a test to wait on.
    std::function<std::string()> inspectionInput;
};

inline constexpr const char* kInspectionPath = "/de/tunora/tunora/Inspection";
inline constexpr const char* kInspectionInterface = "de.tunora.tunora.Inspection";

class SingleInstance {
public:
    using Options = SingleInstanceOptions;

    enum class Role {
        Primary,      // owns the name: this process is the application
        Secondary,    // another process owns it: forward and exit
        Unavailable,  // no session bus: run alone
    };

    explicit SingleInstance(Options options);
    SingleInstance() : SingleInstance(Options{}) {}
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Tries to own the name; as Primary it serves until destroyed.
    Role start();
    Role role() const { return role_; }

    // Handlers of the primary (main run loop). A link (a URL scheme or web link), a quick
    // action type, and a plain activation (the user started the program again).
    void setOpenURLHandler(std::function<void(const std::string&)> handler);
    void setQuickActionHandler(std::function<void(const std::string&)> handler);
    void setActivateHandler(std::function<void()> handler);

    // Hands a link or a quick action to the running primary. An error when none runs or it
    // refuses (links longer than 8 KiB, empty texts); a refusal has the code kRefused.
    static constexpr long long kRefused = -2;
    static foundation::Status forwardURL(std::string_view url, const Options& options = {});
    static foundation::Status forwardQuickAction(std::string_view type,
                                                 const Options& options = {});
    static foundation::Status forwardActivate(const Options& options = {});

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    Role role_ = Role::Unavailable;
};

}  // namespace extension
