#pragma once
// The modules a browse page embeds, by embed segue identifier: a host view for each, and an
// embed segue whose container is that host. The page places the hosts in its layout.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class View;
class ViewController;
}  // namespace ui

namespace tunora {

class PageEmbeds {
public:
    struct Embed {
        const char* identifier;
        const char* storyboard;
        const char* scene;
    };

    // Makes a host for every embed and declares the segues of those `declared` keeps (all
    // when empty) on `page`, which owns this object.
    void declare(ui::ViewController& page, const std::vector<Embed>& embeds,
                 const std::function<bool(const Embed&)>& declared = {});
    // The host of an identifier; null for one not declared.
    std::shared_ptr<ui::View> hostFor(const std::string& identifier) const;
    // Keeps embeds whose scene is registered: the containers of the others stay empty.
    static bool sceneIsRegistered(const Embed& embed);

private:
    std::vector<std::pair<std::string, std::shared_ptr<ui::View>>> hosts_;
};

}  // namespace tunora
