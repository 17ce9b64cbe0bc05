/*
 * Keeps a list of audio outputs and points one player at the chosen one, or at the default sink
 * when the choice is absent. A device message queues a task on the main loop, which reads the
 * whole list again and passes it to updateRoutes(). That compares the current route before and
 * after the change, and moves the player if the two differ. The choice is stored as a UID, not a
 * position, so it survives each refresh and applies again when the device comes back.
 */
#include "av/RoutePickerView.h"

#include <gst/gst.h>

#include <algorithm>

#include "av/Player.h"
#include "av/detail/Gst.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

namespace av {

namespace {
const foundation::Logger& routePickerViewLog() {
    static const foundation::Logger log("tunora.av", "RoutePicker");
    return log;
}

// A null structure and a field that is absent or not a string both give an empty string, which the
// UID fallbacks in routeFor() rely on.
std::string stringProperty(GstStructure* s, const char* key) {
    const gchar* v = s ? gst_structure_get_string(s, key) : nullptr;
    return v ? v : "";
}

// Backslashes and quotes are escaped so that the value stays one token in a sink description: a"b
// becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A sink description that opens this device: its element's factory and, where the element
// takes one, the device's name.
RoutePickerView::Route routeFor(GstDevice* device) {
    RoutePickerView::Route route;
    gchar* name = gst_device_get_display_name(device);
    route.name = name ? name : "";
    g_free(name);
    GstStructure* props = gst_device_get_properties(device);
    gboolean isDefault = FALSE;
    if (props && gst_structure_get_boolean(props, "is-default", &isDefault)) {
        route.isDefault = isDefault;
    }
    // The element is created just to be inspected and is released below. If the device yields
    // none, the description stays empty.
    if (GstElement* element = gst_device_create_element(device, nullptr)) {
        GstElementFactory* factory = gst_element_get_factory(element);
        route.sinkDescription = factory ? GST_OBJECT_NAME(factory) : "autoaudiosink";
        // Not each sink has this property, and reading an absent one makes GObject log a warning,
        // so the class is asked first.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device")) {
            gchar* dev = nullptr;
            g_object_get(element, "device", &dev, nullptr);
            if (dev && *dev) {
                route.UID = dev;
                route.sinkDescription += " device=" + quoted(dev);
            }
            g_free(dev);
        }
        gst_object_unref(element);
    }
    // The UID falls back from the device string to the node name and then to the display name, so
    // it is empty only if all three are.
    if (route.UID.empty()) route.UID = stringProperty(props, "node.name");
    if (route.UID.empty()) route.UID = route.name;
    if (props) gst_structure_free(props);
    return route;
}
}  // namespace

// The system's audio sinks through a GStreamer device monitor; its bus reports arrivals and
// departures on the monitor's thread, and the list is read again on the main loop.
struct RoutePickerView::Monitor : std::enable_shared_from_this<Monitor> {
    GstDeviceMonitor* monitor = nullptr;
    // Set to null by the picker's destructor. Tasks on the main loop check it before they call
    // back.
    RoutePickerView* owner = nullptr;

    std::vector<Route> list() const {
        std::vector<Route> routes;
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* l = devices; l; l = l->next) routes.push_back(routeFor(GST_DEVICE(l->data)));
        g_list_free_full(devices, gst_object_unref);
        return routes;
    }

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        const auto type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
            type == GST_MESSAGE_DEVICE_CHANGED) {
            // The copied weak pointer lets a queued task outlive the monitor without keeping it
            // alive.
            auto weak = *static_cast<std::weak_ptr<Monitor>*>(data);
            foundation::dispatch::mainAsync([weak] {
                auto self = weak.lock();
                if (self && self->owner) self->owner->updateRoutes(self->list());
            });
        }
        return GST_BUS_DROP;
    }

    // Must run after make_shared has returned: inside the constructor weak_from_this() would still
    // be empty, and each device message would be ignored. The handler is installed before the
    // monitor starts, so early messages reach it.
    bool start() {
        detail::ensureGstInit();
        monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
        GstBus* bus = gst_device_monitor_get_bus(monitor);
        detail::setBusSyncHandler(
            bus, onMessage, new std::weak_ptr<Monitor>(weak_from_this()),
            [](gpointer p) { delete static_cast<std::weak_ptr<Monitor>*>(p); });
        gst_object_unref(bus);
        if (!gst_device_monitor_start(monitor)) {
            routePickerViewLog().info("No audio device monitor available; only the default output");
            return false;
        }
        return true;
    }

    // The monitor is stopped before its handler is closed, so the handler stays in place while
    // devices may still be reported.
    ~Monitor() {
        if (!monitor) return;
        gst_device_monitor_stop(monitor);
        GstBus* bus = gst_device_monitor_get_bus(monitor);
        detail::closeBusSyncHandler(bus);
        gst_object_unref(bus);
        gst_object_unref(monitor);
    }
};

RoutePickerView::RoutePickerView() : monitor_(std::make_shared<Monitor>()) {
    monitor_->owner = this;
    // If the monitor can't start, the list stays empty, currentRoute() gives nullopt and the
    // player gets the default sink.
    if (monitor_->start()) routes_ = monitor_->list();
}

RoutePickerView::RoutePickerView(std::vector<Route> routes) : routes_(std::move(routes)) {}

RoutePickerView::~RoutePickerView() {
    // Pickers built from a fixed list have no monitor.
    if (monitor_) monitor_->owner = nullptr;
}

RoutePickerView& RoutePickerView::shared() {
    // Never deleted, so the monitor isn't torn down during static destruction at exit.
    static RoutePickerView* picker = new RoutePickerView();
    return *picker;
}

std::optional<RoutePickerView::Route> RoutePickerView::currentRoute() const {
    auto byUID = [&](const std::string& uid) {
        return std::find_if(routes_.begin(), routes_.end(),
                            [&](const Route& r) { return r.UID == uid; });
    };
    // A choice that is not in the list falls through to the default but is kept. With A as default
    // and B chosen the result is B, then A once B is unplugged, then B again when it returns.
    if (chosen_) {
        if (auto it = byUID(*chosen_); it != routes_.end()) return *it;
    }
    auto it = std::find_if(routes_.begin(), routes_.end(), [](const Route& r) { return r.isDefault; });
    if (it != routes_.end()) return *it;
    return std::nullopt;
}

bool RoutePickerView::selectRoute(const std::string& UID) {
    auto it = std::find_if(routes_.begin(), routes_.end(),
                           [&](const Route& r) { return r.UID == UID; });
    if (it == routes_.end()) return false;
    // Taken before the choice changes. Choosing the output that is already current fixes the
    // choice to it but posts nothing.
    const auto before = currentRoute();
    chosen_ = UID;
    applyToPlayer();
    if (currentRoute() != before) postChange();
    return true;
}

void RoutePickerView::setPlayer(Player* player) {
    player_ = player;
    applyToPlayer();
}

void RoutePickerView::setRoutesForTesting(std::vector<Route> routes) {
    updateRoutes(std::move(routes));
}

void RoutePickerView::updateRoutes(std::vector<Route> routes) {
    // The comparison covers order and each field, so a repeated device message that changes
    // nothing stops here.
    if (routes == routes_) return;
    const auto before = currentRoute();
    routes_ = std::move(routes);
    // A chosen output that went away leaves the choice to the system until it returns.
    if (currentRoute() != before) applyToPlayer();
    // Posted even if the current route stayed the same, because the list itself differs.
    postChange();
}

void RoutePickerView::applyToPlayer() {
    if (!player_) return;
    const bool chosenPresent =
        chosen_ && std::any_of(routes_.begin(), routes_.end(),
                               [&](const Route& r) { return r.UID == *chosen_; });
    // Without a present choice the player gets the default sink, not the description of the route
    // marked as default.
    std::string sink = Player::defaultAudioSink();
    if (chosenPresent) {
        for (const auto& r : routes_)
            if (r.UID == *chosen_) sink = r.sinkDescription;
    }
    if (sink != player_->audioSink()) player_->setAudioSink(sink);
}

void RoutePickerView::postChange() {
    foundation::NotificationCenter::defaultCenter().post(RoutesDidChangeNotification, this);
}

}  // namespace av
