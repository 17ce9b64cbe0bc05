// The engine's preparation beside the first screen, or a play before it got there, loads what a
// network stream's first run needs, so the stream's own threads do not load it between its
// first data and its first sound.
#include <gio/gio.h>
#include <gst/gst.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "av/Player.h"
#include "av/detail/Gst.h"

namespace {

bool pluginLoaded(const char* name) {
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), name);
    if (!plugin) return true;  // not installed here: nothing to load
    const bool loaded = gst_plugin_is_loaded(plugin);
    gst_object_unref(plugin);
    return loaded;
}

// Whether the caps of `factory`'s sink template were parsed (they are kept once parsed).
bool sinkCapsParsed(const char* factoryName) {
    GstElementFactory* factory = gst_element_factory_find(factoryName);
    if (!factory) return true;
    bool parsed = false;
    for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t; t = t->next) {
        auto* templ = static_cast<GstStaticPadTemplate*>(t->data);
        if (templ->direction == GST_PAD_SINK) parsed = templ->static_caps.caps != nullptr;
    }
    gst_object_unref(factory);
    return parsed;
}

// Waits (bounded) until the chain is loaded; false when it was not.
bool chainLoaded() {
    const std::vector<const char*> plugins = {"soup",         "typefindfunctions", "icydemux",
                                              "audioparsers", "audioconvert",      "audioresample",
                                              "volume"};
    auto warm = [&] {
        for (const char* name : plugins)
            if (!pluginLoaded(name)) return false;
        return sinkCapsParsed("mpegaudioparse") && sinkCapsParsed("aacparse");
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!warm() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const char* name : plugins) EXPECT_TRUE(pluginLoaded(name)) << name;
    return warm();
}

// Each in a process of its own (a fresh registry): the engine's preparation beside the first
// screen, and the preparation a play asks for.
TEST(EngineWarmUpTest, PreparingTheEngineLoadsTheStreamChain) {
    av::detail::ensureGstInit();
    ASSERT_FALSE(pluginLoaded("soup")) << "a fresh process has loaded nothing yet";
    av::Player::prepareEngine();
    EXPECT_TRUE(chainLoaded());
}

TEST(EngineWarmUpTest, PreparingTheStreamChainLoadsItsPluginsAndDecoderCaps) {
    av::detail::ensureGstInit();
    ASSERT_FALSE(pluginLoaded("soup")) << "a fresh process has loaded nothing yet";
    av::Player::prepareStreamChain();
    EXPECT_TRUE(chainLoaded());
}

// Whether a GIO proxy module (the desktop's proxy settings) is mapped into this process.
bool proxyModuleMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("gio/modules/") != std::string::npos &&
            line.find("proxy") != std::string::npos)
            return true;
    return false;
}

TEST(EngineWarmUpTest, PreparingTheStreamChainAsksTheProxySettingsOnce) {
    av::detail::ensureGstInit();
    ASSERT_FALSE(proxyModuleMapped()) << "a fresh process has asked nothing yet";
    av::detail::warmStreamChain();
    const bool mapped = proxyModuleMapped();
    if (!mapped &&
        std::strcmp(G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default()), "GDummyProxyResolver") == 0)
        GTEST_SKIP() << "no proxy settings module here: connections ask nothing";
    EXPECT_TRUE(mapped) << "the first connection would load the proxy settings";
}

}  // namespace
