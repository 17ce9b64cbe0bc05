#pragma once
// The my-stuff tab's page under the search bar: a two-page paging container, My radio and
// My podcasts. It returns to the page that was shown when the tab was left; the routes ask
// for a page through `initialSegmentIndex`.
#include <optional>

#include "screens/browse/RadioVC.h"

namespace tunora {

class FavoritesVC : public RadioVC {
public:
    static constexpr const char* kScene = "FavoritesVC";
    FavoritesVC();
    const char* className() const override { return "FavoritesVC"; }

    // Nil: no page asked for (the radio container's unsigned index of the same name is hidden).
    const std::optional<unsigned long>& initialSegmentIndex() const { return initialSegmentIndex_; }
    void setInitialSegmentIndex(std::optional<unsigned long> index) {
        initialSegmentIndex_ = index;
    }

protected:
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    std::optional<unsigned long> initialSegmentIndex_;
};

}  // namespace tunora
