#pragma once
// The audio outputs the route picker offers: the system's audio sinks (watched while the
// picker exists), the output in use, and the choice of another, which moves the player's
// playback there. Everything happens on the main run loop. Drawing the picker is the view
// layer's; this is the part it reads and acts on.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace av {

class Player;

class RoutePickerView {
public:
    // Posted (sender: the picker) when outputs appear or disappear and when the output in
    // use changes.
    static constexpr const char* RoutesDidChangeNotification =
        "RoutePickerViewRoutesDidChangeNotification";

    struct Route {
        std::string UID;
        std::string name;             // for people
        std::string sinkDescription;  // the player's output when chosen
        bool isDefault = false;       // the system's own default output
        bool operator==(const Route&) const = default;
    };

    // Watches the system's audio sinks.
    RoutePickerView();
    // A fixed list instead of the system's (tests); change it with setRoutesForTesting.
    explicit RoutePickerView(std::vector<Route> routes);
    ~RoutePickerView();
    RoutePickerView(const RoutePickerView&) = delete;
    RoutePickerView& operator=(const RoutePickerView&) = delete;

    // One picker for the program, watching the system.
    static RoutePickerView& shared();

    const std::vector<Route>& availableRoutes() const { return routes_; }
    // The chosen output while it exists; otherwise the system default (nullopt when the
    // system names none).
    std::optional<Route> currentRoute() const;
    // Chooses an available output; false for an unknown UID.
    bool selectRoute(const std::string& UID);

    // The player whose output follows the choice (nullptr for none). The caller clears it
    // before the player goes away.
    void setPlayer(Player* player);
    Player* player() const { return player_; }

    void setRoutesForTesting(std::vector<Route> routes);

    struct Monitor;

private:
    void updateRoutes(std::vector<Route> routes);
    void applyToPlayer();
    void postChange();
    std::vector<Route> routes_;
    std::optional<std::string> chosen_;
    Player* player_ = nullptr;
    std::shared_ptr<Monitor> monitor_;
};

}  // namespace av
