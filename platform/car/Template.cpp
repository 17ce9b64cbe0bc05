/*
 * Implements the templates and rows together with the change announcement they share. Setters
 * store their value first and then call templatesChanged(), which runs the registered listeners
 * synchronously, so a listener reads the new state. The listener list is global to the process and
 * carries no word of what changed. It has no lock, so registering and changing belong on one
 * thread.
 */
#include "car/Template.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "car/ListImageRowItem.h"
#include "car/ListItem.h"
#include "car/ListTemplate.h"
#include "car/TabBarTemplate.h"
#include "ui/Image.h"

namespace car {

namespace {
struct Listeners {
    // Ids count up from 1 and are not reused after a removal, so an old id cannot remove a newer
    // listener.
    int next = 1;
    std::vector<std::pair<int, std::function<void()>>> all;
};
Listeners& listeners() {
    // A function-local static exists from its first use, so listeners can be added even during
    // static initialization.
    static Listeners l;
    return l;
}
}  // namespace

int addChangeListener(std::function<void()> listener) {
    auto& l = listeners();
    l.all.emplace_back(l.next, std::move(listener));
    return l.next++;
}

void removeChangeListener(int id) {
    auto& all = listeners().all;
    // An unknown id matches nothing and changes nothing.
    all.erase(std::remove_if(all.begin(), all.end(), [id](const auto& p) { return p.first == id; }),
              all.end());
}

void templatesChanged() {
    // A listener may remove itself while it runs.
    auto copy = listeners().all;
    // Running over the copy keeps the iteration valid when the list changes. A listener removed by
    // an earlier one in this round is still called once, and one added now waits for the next
    // announcement.
    for (auto& [id, f] : copy)
        if (f) f();
}

void Template::setTabTitle(std::string title) {
    tabTitle_ = std::move(title);
    templatesChanged();
}

void Template::setTabImage(std::shared_ptr<ui::Image> image) {
    tabImage_ = std::move(image);
    templatesChanged();
}

void ListTemplateItem::setText(std::string text) {
    text_ = std::move(text);
    templatesChanged();
}

ListItem::Ptr ListItem::create(std::string text, std::optional<std::string> detailText,
                               std::shared_ptr<ui::Image> image) {
    auto item = std::make_shared<ListItem>();
    // This already announces a change, before the detail text and image are in place. Those are
    // assigned directly, which spares two more announcements.
    item->setText(std::move(text));
    item->detailText_ = std::move(detailText);
    item->image_ = std::move(image);
    return item;
}

void ListItem::setDetailText(std::optional<std::string> text) {
    detailText_ = std::move(text);
    templatesChanged();
}

void ListItem::setImage(std::shared_ptr<ui::Image> image) {
    image_ = std::move(image);
    templatesChanged();
}

void ListItem::setAccessoryType(ListItemAccessoryType type) {
    accessory_ = type;
    templatesChanged();
}

void ListItem::setPlaybackProgress(double progress) {
    // For example 1.3 becomes 1 and -0.2 becomes 0.
    progress_ = std::clamp(progress, 0.0, 1.0);
    templatesChanged();
}

void ListItem::setPlaying(bool playing) {
    playing_ = playing;
    templatesChanged();
}

// Advisory for callers: the image row stores whatever list it is given, without cutting it to this
// number.
std::size_t maximumNumberOfGridImages() { return 8; }

ListImageRowItem::Ptr ListImageRowItem::create(std::string text,
                                               std::vector<std::shared_ptr<ui::Image>> images) {
    auto item = std::make_shared<ListImageRowItem>();
    item->setText(std::move(text));
    item->images_ = std::move(images);
    return item;
}

void ListImageRowItem::updateImages(std::vector<std::shared_ptr<ui::Image>> images) {
    images_ = std::move(images);
    templatesChanged();
}

ListTemplate::Ptr ListTemplate::create(std::string title, std::vector<ListSection> sections) {
    auto t = std::make_shared<ListTemplate>();
    t->title_ = std::move(title);
    // No announcement here: the list becomes visible by being put on a stack or in a tab bar, and
    // that announces.
    t->sections_ = std::move(sections);
    return t;
}

void ListTemplate::updateSections(std::vector<ListSection> sections) {
    sections_ = std::move(sections);
    templatesChanged();
}

TabBarTemplate::Ptr TabBarTemplate::create(std::vector<Template::Ptr> templates) {
    auto t = std::make_shared<TabBarTemplate>();
    t->templates_ = std::move(templates);
    return t;
}

void TabBarTemplate::updateTemplates(std::vector<Template::Ptr> templates) {
    templates_ = std::move(templates);
    // With tab 3 selected, an update to two tabs goes back to tab 0, while an update to five keeps
    // tab 3.
    if (selected_ >= templates_.size()) selected_ = 0;
    templatesChanged();
}

Template::Ptr TabBarTemplate::selectedTemplate() const {
    // Null only when there are no tabs, since the index is otherwise kept in range.
    return selected_ < templates_.size() ? templates_[selected_] : nullptr;
}

bool TabBarTemplate::selectTemplateAtIndex(std::size_t index) {
    // A refused index keeps the selection and announces nothing; choosing the current tab again
    // does announce.
    if (index >= templates_.size()) return false;
    selected_ = index;
    templatesChanged();
    return true;
}

}  // namespace car
