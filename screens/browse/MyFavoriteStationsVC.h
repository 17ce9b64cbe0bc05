#pragma once
// All favourite stations, editable, or an invitation to discover or search stations while
// there are none.
#include <cstdint>
#include <string>

#include "foundation/NotificationCenter.h"
#include "screens/browse/LibraryListVC.h"

namespace tunora {

class MyFavoriteStationsVC : public LibraryListVC {
public:
    using Ptr = std::shared_ptr<MyFavoriteStationsVC>;
    static constexpr const char* kScene = "MyFavoriteStationsVC";
    MyFavoriteStationsVC();
    ~MyFavoriteStationsVC() override;
    const char* className() const override { return "MyFavoriteStationsVC"; }

    std::int32_t initialScrollToRow() const { return initialScrollToRow_; }
    void setInitialScrollToRow(std::int32_t row) override { initialScrollToRow_ = row; }
    std::string analyticsScreenName() const override { return "full_list_favorite_station"; }
    std::size_t numberOfElements() override;
    bool observesFavorites() const { return bool(favUpdateObserver_); }

    void handleDiscoverRadio();
    void handleSearchStations();

protected:
    void configureList(PlayableTableVC& module) override;
    void configureAction(ui::ViewController& module) override;
    std::string screenTitle() const override;
    void startObserving() override;
    void stopObserving() override;

private:
    std::int32_t initialScrollToRow_ = 0;
    foundation::NotificationCenter::ObserverToken favUpdateObserver_;
};

}  // namespace tunora
