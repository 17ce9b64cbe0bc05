#pragma once
// Shows toasts on a host view: message toasts (ToastView) and custom views, for a
// duration, at the top, centre or bottom of the host or centred on a point, fading in and
// out. A toast shown while another is on the same host waits in that host's queue (or
// shows at once beside it when queueing is off); hideAllToasts removes the visible ones and
// empties the queue. A tap dismisses a toast; its completion says whether it was tapped.
// Main thread only; timing runs on the main run loop's clock.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/ToastStyle.h"

namespace ui {

class View;

enum class ToastPosition { Top, Center, Bottom };

// Where a toast goes: a point of the host (the toast's centre) or a position.
struct ToastPlacement {
    ToastPosition position = ToastPosition::Bottom;
    std::optional<Point> point;
    static ToastPlacement at(ToastPosition p) { return {p, std::nullopt}; }
    static ToastPlacement centeredAt(Point p) { return {ToastPosition::Center, p}; }
};

class ToastCenter {
public:
    using Completion = std::function<void(bool didTap)>;
    static constexpr double kDefaultDuration = 3.0;

    static void makeToast(View& host, std::optional<std::string> message, double duration,
                          ToastPlacement placement, std::optional<std::string> title = {},
                          Image::Ptr image = nullptr, const ToastStyle& style = defaultStyle(),
                          Completion completion = {});
    static void showToast(View& host, std::shared_ptr<View> toast, double duration,
                          ToastPlacement placement, Completion completion = {});
    // Hides the oldest visible toast of the host (its completion: not tapped).
    static void hideToast(View& host);
    static void hideToast(View& host, const View& toast);
    // Hides every visible toast of the host; with `clearQueue` the waiting ones go too.
    static void hideAllToasts(View& host, bool clearQueue = true);
    static void clearToastQueue(View& host);

    static std::vector<std::shared_ptr<View>> activeToasts(const View& host);
    static std::size_t queuedToastCount(const View& host);

    static ToastStyle& defaultStyle();
    static bool isQueueEnabled();
    static void setQueueEnabled(bool enabled);
    static bool isTapToDismissEnabled();
    static void setTapToDismissEnabled(bool enabled);

    // The centre a toast of this size gets on the host.
    static Point centerFor(const View& host, Size toastSize, const ToastPlacement& placement);
};

}  // namespace ui
