#pragma once
// All favourite stations, editable, or an invitation to discover or search stations while
// there are none.
#include <string>

#include "screens/browse/FavoriteListVC.h"

namespace tunora {

class MyFavoriteStationsVC : public FavoriteListVC {
public:
    using Ptr = std::shared_ptr<MyFavoriteStationsVC>;
    static constexpr const char* kScene = "MyFavoriteStationsVC";
    MyFavoriteStationsVC();
    const char* className() const override { return "MyFavoriteStationsVC"; }

    std::string analyticsScreenName() const override { return "full_list_favorite_station"; }
    std::size_t numberOfElements() override;

    void handleDiscoverRadio();
    void handleSearchStations();

protected:
    void configureList(PlayableTableVC& module) override;
    void configureAction(ui::ViewController& module) override;
    std::string screenTitle() const override;
};

}  // namespace tunora
