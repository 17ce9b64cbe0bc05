#pragma once
// The root tab bar controller. Only what the catalogue calls is declared so far.
namespace tunora {

class TabBarController {
public:
    virtual ~TabBarController() = default;
    // Shows the mini player for the last played item (logged no-op until the shell is built).
    virtual void showStickyPlayerAnimated(bool animated);
};

}  // namespace tunora
