#pragma once
// A choice the person made on a consent screen.
#include <string>
#include <vector>

namespace services {

enum class ConsentActionType {
    SaveAndExit = 1,
    PMCancel = 2,
    AcceptAll = 11,
    ShowPrivacyManager = 12,
    RejectAll = 13,
    Dismiss = 15,
};

struct ConsentAction {
    ConsentActionType type = ConsentActionType::Dismiss;
    // SaveAndExit: the categories chosen.
    std::vector<std::string> acceptedCategories;
    std::string description() const;
};

}  // namespace services
