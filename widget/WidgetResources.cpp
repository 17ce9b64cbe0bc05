/*
 * Serves pictures, colours and texts from the extension's bundle, which is opened on first use and
 * then kept for the life of the process. Images and texts are looked up there on each call, while
 * the colours are read once from Colors.plist into a table that later lookups share. A missing
 * image or colour gives an empty result, not an error.
 */
#include "widget/WidgetResources.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

#ifndef TUNORA_WIDGET_RESOURCES_DIR
#define TUNORA_WIDGET_RESOURCES_DIR "widget/resources"
#endif

namespace tunora::widget {
namespace {

// "RRGGBB" or "RRGGBBAA".
std::optional<ui::Color> parseHex(std::string_view text) {
    // These checks come first because std::stoul throws on text without digits and would accept a
    // sign or a 0x prefix.
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const unsigned long v = std::stoul(std::string(text), nullptr, 16);
    if (text.size() == 6)
        return ui::Color::rgb255(int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255));
    // Alpha is the lowest byte: FF000080 is red 255 with alpha 128/255, about 0.5.
    return ui::Color::rgb255(int(v >> 24 & 255), int(v >> 16 & 255), int(v >> 8 & 255),
                             double(v & 255) / 255.0);
}

const std::map<std::string, ui::Color, std::less<>>& palette() {
    static const auto* colors = [] {
        auto* out = new std::map<std::string, ui::Color, std::less<>>();
        auto path = extensionBundle().pathForResource("Colors", "plist");
        if (!path) return out;
        auto doc = foundation::plist::readFile(*path);
        // The empty table is kept as well, so an unreadable file is not tried again.
        if (!doc.ok()) return out;
        for (const auto& [name, entry] : doc.value().value.dictionaryValue()) {
            auto any = parseHex(entry["any"].string());
            if (!any) continue;
            auto dark = parseHex(entry["dark"].string());
            (*out)[name] = dark ? ui::Color::withDark(*any, *dark) : *any;
        }
        return out;
    }();
    return *colors;
}

}  // namespace

foundation::Bundle& extensionBundle() {
    static auto* bundle = [] {
        const char* env = std::getenv("TUNORA_WIDGET_RESOURCES");
        return new foundation::Bundle(env && *env ? env : TUNORA_WIDGET_RESOURCES_DIR);
    }();
    return *bundle;
}

ui::Image::Ptr assetImage(std::string_view name) {
    // Refusing a slash keeps the lookup to files directly inside the images folder.
    if (name.empty() || name.find('/') != std::string_view::npos) return nullptr;
    const std::string base = extensionBundle().resourcePath() + "/images/" + std::string(name);
    // The order is the preference; a file that does not load falls through to the next suffix.
    for (const char* suffix : {"@2x.png", ".png", ".svg"}) {
        std::error_code ec;
        if (!std::filesystem::exists(base + suffix, ec)) continue;
        auto image = ui::Image::fromFile(base + suffix);
        if (image) return image.value();
    }
    return nullptr;
}

std::optional<ui::Color> assetColor(std::string_view name) {
    const auto& colors = palette();
    if (auto it = colors.find(name); it != colors.end()) return it->second;
    return std::nullopt;
}

std::string localizedText(std::string_view key) {
    return extensionBundle().localizedStringForKey(key);
}

}  // namespace tunora::widget
