#pragma once
// A full-screen list of the listener's library pushed on the my-stuff tab: one list module,
// and a call-to-action module in its place while the list is empty. The screens differ in
// what they list, what they count and which announcements they follow.
#include <cstddef>
#include <memory>
#include <string>

#include "shell/LibraryListInput.h"
#include "ui/ViewController.h"

namespace ui {
class View;
}

namespace tunora {

class PlayableTableVC;

class LibraryListVC : public ui::ViewController, public LibraryListInput {
public:
    using Ptr = std::shared_ptr<LibraryListVC>;
    // `listSegue` and `actionSegue` name the embed segues of the two containers.
    LibraryListVC(std::string listSegue, std::string actionSegue);
    ~LibraryListVC() override;

    virtual std::string analyticsScreenName() const = 0;
    // The list shows while it has elements, the call-to-action while it has none (at once,
    // without animation; the flag is ignored).
    void updateModuleVisibiltyAnimated(bool animated);
    // What the empty state counts.
    virtual std::size_t numberOfElements() = 0;

    const std::shared_ptr<PlayableTableVC>& listModule() const { return list_; }
    const ui::ViewController::Ptr& actionModule() const { return action_; }
    const std::shared_ptr<ui::View>& listContainer() const { return listContainer_; }
    const std::shared_ptr<ui::View>& actionContainer() const { return actionContainer_; }

    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    virtual void configureList(PlayableTableVC& module) = 0;
    virtual void configureAction(ui::ViewController& module) = 0;
    // The navigation title (set on load).
    virtual std::string screenTitle() const = 0;
    // Observers registered on will-appear and removed on will-disappear.
    virtual void startObserving() = 0;
    virtual void stopObserving() = 0;

private:
    std::string listSegue_, actionSegue_;
    std::shared_ptr<PlayableTableVC> list_;
    ui::ViewController::Ptr action_;
    std::shared_ptr<ui::View> listContainer_, actionContainer_;
};

}  // namespace tunora
