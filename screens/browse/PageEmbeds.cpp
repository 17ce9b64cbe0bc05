/*
 * Gives a page one host view per embedded scene and adds the embed segues that place the scenes in
 * them; a segue finds its host by identifier when it asks for its container.
 */
#include "screens/browse/PageEmbeds.h"

#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace tunora {

void PageEmbeds::declare(ui::ViewController& page, const std::vector<Embed>& embeds,
                         const std::function<bool(const Embed&)>& declared) {
    for (const auto& e : embeds) {
        hosts_.emplace_back(e.identifier, ui::View::create());
        // The host already exists here, so a skipped embed still has an empty view and hostFor
        // does not return null for it.
        if (declared && !declared(e)) continue;
        // The segue's closure keeps a pointer to this object, which therefore must not move after
        // declare.
        ui::SegueTemplate embed;
        embed.identifier = e.identifier;
        embed.kind = ui::SegueKind::Embed;
        embed.storyboard = e.storyboard;
        embed.destination = e.scene;
        // The hosts live as long as the page, which holds the segues too.
        embed.container = [this, id = std::string(e.identifier)](ui::ViewController&) {
            return hostFor(id);
        };
        page.addSegue(embed);
    }
}

std::shared_ptr<ui::View> PageEmbeds::hostFor(const std::string& identifier) const {
    for (const auto& [id, host] : hosts_)
        if (id == identifier) return host;
    return nullptr;
}

bool PageEmbeds::sceneIsRegistered(const Embed& embed) {
    return ui::Storyboard::hasScene(embed.storyboard, embed.scene);
}

}  // namespace tunora
