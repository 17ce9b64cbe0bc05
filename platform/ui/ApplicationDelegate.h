#pragma once
// What the application tells its delegate: launch, the active / background / terminate
// lifecycle, memory warnings, URLs, continued user activities and quick actions. Every
// call arrives on the main thread; the defaults do nothing (and decline what they are
// asked to handle).
#include <functional>

#include "foundation/Value.h"

namespace foundation {
class URL;
}

namespace ui {

class Application;
class ApplicationShortcutItem;
class UserActivity;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // Launch options: "UIApplicationLaunchOptionsShortcutItemKey" (the quick action's type),
    // "UIApplicationLaunchOptionsURLKey" (a URL string). Answers whether to go on with the
    // launch's URL or quick action (false: the application does not deliver it again).
    virtual bool didFinishLaunchingWithOptions(Application*, const foundation::Value&) {
        return true;
    }
    virtual void applicationDidBecomeActive(Application*) {}
    virtual void applicationWillResignActive(Application*) {}
    virtual void applicationDidEnterBackground(Application*) {}
    virtual void applicationWillEnterForeground(Application*) {}
    virtual void applicationWillTerminate(Application*) {}
    virtual void applicationDidReceiveMemoryWarning(Application*) {}

    // Options: "UIApplicationOpenURLOptionsSourceApplicationKey" and others; may be null.
    virtual bool openURL(Application*, const foundation::URL&, const foundation::Value&) {
        return false;
    }
    // The restoration handler may be empty.
    virtual bool continueUserActivity(Application*, const UserActivity&,
                                      std::function<void(const foundation::Value&)>) {
        return false;
    }
    virtual void performActionForShortcutItem(Application*, const ApplicationShortcutItem&,
                                              std::function<void(bool)> completion) {
        if (completion) completion(false);
    }
};

}  // namespace ui
