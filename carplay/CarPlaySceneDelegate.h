#pragma once
// The car's template scene: three list tabs (my stuff, radio, podcasts) built from the
// catalogue, lists pushed from their rows, the shared now-playing template, and the road
// from a selected row to a play request. Sections follow the catalogue through
// notifications and debounced updates; the radios of a pushed list poll their now-playing
// titles every 10 s. Everything runs on the main run loop.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "car/InterfaceController.h"
#include "car/ListSection.h"
#include "car/TemplateApplicationScene.h"
#include "carplay/ImageRowType.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"

namespace foundation {
class Timer;
}
namespace store {
class ManagedObject;
}
namespace car {
class ListItem;
class ListImageRowItem;
class ListTemplate;
class ListTemplateItem;
class TabBarTemplate;
}  // namespace car
namespace ui {
class Image;
}

namespace tunora {

class CarPlaySceneDelegate : public car::TemplateApplicationSceneDelegate,
                             public car::InterfaceControllerDelegate,
                             public std::enable_shared_from_this<CarPlaySceneDelegate> {
public:
    using ObjectPtr = std::shared_ptr<store::ManagedObject>;
    using Objects = std::vector<ObjectPtr>;
    using Completion = std::function<void()>;

    static constexpr const char* kClassName = "CarPlaySceneDelegate";
    static constexpr double kDebounceSeconds = 3.0;
    static constexpr double kPollSeconds = 10.0;

    struct RowSource {
        Objects items;
        std::string title;
        std::string listTitle;
        // An episode list kept in the order of an attribute (the downloads): its fetch and
        // order, which a play hands to the player to step through; null for the others.
        foundation::Value predicate;
        foundation::Value sortDescriptors;
    };

    CarPlaySceneDelegate();
    ~CarPlaySceneDelegate() override;

    // --- the scene ---
    void templateApplicationSceneDidConnectInterfaceController(
        car::TemplateApplicationScene& scene,
        const car::InterfaceController::Ptr& controller) override;
    void templateApplicationSceneDidDisconnectInterfaceController(
        car::TemplateApplicationScene& scene,
        const car::InterfaceController::Ptr& controller) override;
    void templateWillAppear(const car::Template::Ptr&, bool) override {}
    void templateDidAppear(const car::Template::Ptr& shown, bool animated) override;
    void templateWillDisappear(const car::Template::Ptr&, bool) override {}
    void templateDidDisappear(const car::Template::Ptr& gone, bool animated) override;

    // --- building ---
    void rebuildTemplates();
    void fetchCarLists();
    void play(const ObjectPtr& object, const Objects& items, std::optional<std::string> listTitle,
              const foundation::Value& listPredicate = {},
              const foundation::Value& listSortDescriptors = {});
    void configureNowPlayingButtons(const ObjectPtr& object);
    void didSelectListItem(car::ListItem& item, const ObjectPtr& object, const Objects& items,
                           std::optional<std::string> listTitle, Completion completion,
                           const foundation::Value& listPredicate = {},
                           const foundation::Value& listSortDescriptors = {});
    void didSelectArtwork(std::size_t index, const Objects& items, const std::string& rowText,
                          Completion completion);

    RowSource rowSource(ImageRowType type, const ObjectPtr& podcast = nullptr,
                        std::optional<std::string> groupName = std::nullopt,
                        std::optional<std::size_t> listIndex = std::nullopt);
    static Objects sortedEpisodes(const ObjectPtr& podcast);
    static std::shared_ptr<ui::Image> logoImage(const ObjectPtr& object);
    std::shared_ptr<car::ListItem> listItem(const ObjectPtr& object, const Objects& items,
                                            std::optional<std::string> listTitle,
                                            const foundation::Value& listPredicate = {},
                                            const foundation::Value& listSortDescriptors = {});
    std::shared_ptr<car::ListItem> headerRow(ImageRowType type);
    std::shared_ptr<car::ListImageRowItem> imageRow(
        ImageRowType type, std::optional<std::string> groupName = std::nullopt,
        std::optional<std::size_t> listIndex = std::nullopt);
    std::shared_ptr<car::ListTemplateItem> rowOrPlaceholder(
        const std::shared_ptr<car::ListImageRowItem>& row);
    std::shared_ptr<car::ListTemplate> listTemplate(
        ImageRowType type, std::optional<std::string> title = std::nullopt,
        const ObjectPtr& podcast = nullptr, std::optional<std::string> groupName = std::nullopt,
        std::optional<std::size_t> listIndex = std::nullopt);
    car::ListSection continueListeningSection();

    // --- updates ---
    void addObservers();
    void handleNotification(const foundation::Notification& notification);
    void updateRow(ImageRowType type, const std::shared_ptr<car::ListTemplate>& list);
    std::optional<std::size_t> sectionIndex(ImageRowType type,
                                            const std::shared_ptr<car::ListTemplate>& list) const;
    // The delayed messages, by name ("updateFavoritesDebounced" ...).
    void schedule(const std::string& message);
    void perform(const std::string& message);

    // --- state, for tests and the head unit ---
    const car::InterfaceController::Ptr& interfaceController() const {
        return interfaceController_;
    }
    const std::shared_ptr<car::TabBarTemplate>& tabTemplate() const { return tabTemplate_; }
    const std::shared_ptr<car::ListTemplate>& favoritesTab() const { return favoritesTab_; }
    const std::shared_ptr<car::ListTemplate>& radioTab() const { return radioTab_; }
    const std::shared_ptr<car::ListTemplate>& podcastTab() const { return podcastTab_; }
    const std::shared_ptr<foundation::Timer>& radioTimer() const { return radioTimer_; }
    const std::vector<std::string>& radioIds() const { return radioIds_; }
    const std::shared_ptr<car::ListItem>& lastPlayedItem() const { return lastPlayedItem_; }
    const ObjectPtr& lastPlayableMO() const { return lastPlayableMO_; }
    bool hasNowPlayingObserver() const { return bool(nowPlayingObserver_); }

    // Registers the delegate under its class name for the car's scene role, and gives the
    // playable-content manager the car's content tree.
    static void registerScene();

private:
    void listPushCompletion(ImageRowType type, std::optional<std::string> groupName,
                            std::optional<std::size_t> listIndex,
                            const std::shared_ptr<car::ListTemplate>& pushed, bool ok,
                            const std::optional<foundation::Error>& error);
    void openPodcast(const ObjectPtr& podcast);
    void episodesPushCompletion(const ObjectPtr& podcast,
                                const std::shared_ptr<car::ListTemplate>& pushed, bool ok,
                                const std::optional<foundation::Error>& error);
    void startPoll(const std::string& title);
    void endPoll(const std::string& where);
    void removeNowPlayingObserver();
    void removeAllObservers();
    std::vector<car::ListSection> favoritesSections();
    std::vector<car::ListSection> radioSections();
    std::vector<car::ListSection> podcastSections();
    // The recent-radios and ad-free sections: a header when the row has artworks, else
    // empty (the kind is kept beside it, so a later update finds and fills it).
    car::ListSection optionalImageSection(ImageRowType type, std::optional<std::string> header,
                                          const char* emptyLog);
    void setSections(const std::shared_ptr<car::ListTemplate>& list,
                     std::vector<car::ListSection> sections,
                     std::vector<std::optional<ImageRowType>> kinds);
    std::string headlineOfAdfreeRadios() const;

    car::InterfaceController::Ptr interfaceController_;
    std::shared_ptr<car::TabBarTemplate> tabTemplate_;
    std::shared_ptr<car::ListTemplate> favoritesTab_, radioTab_, podcastTab_;
    foundation::NotificationCenter::ObserverToken episodeObserver_, nowPlayingObserver_;
    std::shared_ptr<foundation::Timer> radioTimer_;
    std::vector<std::string> radioIds_;
    std::shared_ptr<car::ListItem> lastPlayedItem_;
    ObjectPtr lastPlayableMO_;
    // The observers of addObservers, removed at disconnect.
    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    // The kind of each section of a tab, also of sections built without rows.
    std::map<const car::ListTemplate*, std::vector<std::optional<ImageRowType>>> sectionKinds_;
};

}  // namespace tunora
