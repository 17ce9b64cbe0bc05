#pragma once
// What the two downloads lists share: the invitation to discover or search podcasts while
// nothing is downloaded, and following downloads that end or are deleted while shown.
#include <vector>

#include "foundation/NotificationCenter.h"
#include "screens/browse/LibraryListVC.h"

namespace tunora {

class DownloadsListVC : public LibraryListVC {
public:
    using LibraryListVC::LibraryListVC;
    ~DownloadsListVC() override;

    std::size_t observerCount() const { return vcObserver_.size(); }
    void handleDiscoverPodcasts();
    void handleSearchPodcasts();

protected:
    void configureAction(ui::ViewController& module) override;
    void startObserving() override;
    void stopObserving() override;

private:
    std::vector<foundation::NotificationCenter::ObserverToken> vcObserver_;
};

}  // namespace tunora
