/*
 * Draws the audio-output button and runs the sheet that lists its source's outputs. A change in
 * the source reaches routesChanged(), which redraws the glyph and closes a sheet whose number of
 * outputs no longer matches. presentRoutes() builds the sheet, and its actions select an output
 * and finish in sheetEnded(), which tells the delegate. The callbacks hold a weak reference to
 * alive_ beside the raw this, and test it before they touch the button.
 */
#include "ui/RoutePickerButton.h"

#include <cmath>

#include "foundation/Log.h"
#include "ui/AlertController.h"
#include "ui/AudioRouteSource.h"
#include "ui/ViewController.h"
#include "ui/internal/CairoUtil.h"

namespace ui {

namespace {
const foundation::Logger& routePickerButtonLog() {
    static foundation::Logger logger("ui", "RoutePicker");
    return logger;
}
}  // namespace

RoutePickerButton::RoutePickerButton(const Rect& frame) : Control(frame) {}

RoutePickerButton::~RoutePickerButton() {
    *alive_ = false;
    // source_ is a raw pointer, so a source still set here must outlive the button.
    if (source_) source_->setRoutesChangedHandler({});
}

void RoutePickerButton::setSource(AudioRouteSource* source) {
    if (source_ == source) return;
    // Detaches from the old source first, or its changes would go on redrawing a button that shows
    // another one.
    if (source_) source_->setRoutesChangedHandler({});
    source_ = source;
    if (source_) {
        std::weak_ptr<bool> alive = alive_;
        source_->setRoutesChangedHandler([this, alive] {
            if (auto a = alive.lock(); a && *a) routesChanged();
        });
    }
    setNeedsDisplay();
}

void RoutePickerButton::setActiveTintColor(std::optional<Color> color) {
    activeTint_ = color;
    setNeedsDisplay();
}

bool RoutePickerButton::isRouteActive() const {
    if (!source_) return false;
    // A current UID that matches none of the listed routes counts as not active, so the glyph
    // keeps the plain tint.
    std::string current = source_->currentRouteUID();
    for (const auto& r : source_->routes())
        if (r.UID == current) return !r.isDefault;
    return false;
}

void RoutePickerButton::routesChanged() {
    setNeedsDisplay();
    // A list that shows outputs which went away is closed; the person opens it again.
    if (auto sheet = sheet_.lock(); sheet && source_) {
        // The cast holds because presentRoutes() is the one place that sets sheet_, and it stores
        // an AlertController.
        auto* alert = static_cast<AlertController*>(sheet.get());
        // Cancel is not an output: a sheet with three outputs has four actions and counts 3, so it
        // closes when the source is down to two.
        std::size_t listed = 0;
        for (const auto& a : alert->actions())
            if (a->style() != AlertActionStyle::Cancel) ++listed;
        if (listed != source_->routes().size()) {
            for (const auto& a : alert->actions())
                if (a->style() == AlertActionStyle::Cancel) a->trigger();
        }
    }
}

bool RoutePickerButton::presentRoutes() {
    // A sheet that is still alive blocks a second one.
    if (!source_ || sheet_.lock()) return false;
    auto routes = source_->routes();
    if (routes.empty()) return false;
    ViewController* host = nullptr;
    for (Responder* r = nextResponder(); r; r = r->nextResponder())
        if ((host = dynamic_cast<ViewController*>(r))) break;
    if (!host) {
        routePickerButtonLog().info("route picker: no view controller to present the outputs from");
        return false;
    }
    while (host->presentedViewController()) host = host->presentedViewController();

    // No return of false follows this point, so the delegate hears of a beginning only when a
    // sheet is really presented.
    if (delegate_) delegate_->routePickerViewWillBeginPresentingRoutes(*this);
    auto sheet =
        AlertController::create(std::nullopt, std::nullopt, AlertControllerStyle::ActionSheet);
    std::weak_ptr<bool> alive = alive_;
    std::string current = source_->currentRouteUID();
    for (const auto& route : routes) {
        std::string title = route.UID == current ? kCheckmark + route.name : route.name;
        // The action keeps its own copy of the UID rather than a position, since the source's list
        // can change while the sheet is open.
        std::string uid = route.UID;
        sheet->addAction(
            AlertAction::create(title, AlertActionStyle::Default, [this, alive, uid](AlertAction&) {
                if (auto a = alive.lock(); !a || !*a) return;
                // A failed selection is only logged; the sheet ends the same way.
                if (source_ && !source_->selectRoute(uid))
                    routePickerButtonLog().info("route picker: the output is no longer there");
                sheetEnded();
            }));
    }
    sheet->addAction(
        AlertAction::create("Cancel", AlertActionStyle::Cancel, [this, alive](AlertAction&) {
            if (auto a = alive.lock(); a && *a) sheetEnded();
        }));
    sheet_ = sheet;
    host->presentViewController(sheet, true);
    return true;
}

void RoutePickerButton::sheetEnded() {
    // Cleared at once, so presentRoutes() can open a new sheet even if something still holds the
    // old one.
    sheet_.reset();
    setNeedsDisplay();
    if (delegate_) delegate_->routePickerViewDidEndPresentingRoutes(*this);
}

void RoutePickerButton::draw(void* cairo, const Rect& b) const {
    auto* cr = static_cast<cairo_t*>(cairo);
    Color color = isRouteActive() && activeTint_ ? *activeTint_ : tintColor();
    // Highlighting wins over the disabled look.
    double alpha = isHighlighted() ? 0.4 : (isEnabled() ? 1.0 : 0.35);
    // Rings opening upwards over a triangle: sound going out to a device.
    double s = std::min(b.size.width, b.size.height) * 0.55;
    double cx = b.origin.x + b.size.width / 2;
    // The centre sits a little high to leave room for the triangle. At 44 by 44, s is 24.2 and cy
    // about 20.1, so the outer ring tops out near 8 and the triangle ends near 34.1.
    double cy = b.origin.y + b.size.height / 2 - s * 0.08;
    cairo_save(cr);
    ui::setSource(cr, color, alpha);
    cairo_set_line_width(cr, std::max(1.0, s * 0.085));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Cairo's angles run clockwise when y points down: 144 to 396 degrees sweeps 252 over the top
    // and leaves a gap of 108 at the bottom, where the triangle goes.
    const double from = M_PI * 0.80, to = M_PI * 2.20;
    for (double r : {s * 0.18, s * 0.34, s * 0.50}) {
        // cairo_arc draws a line from any current point to the arc's start, so each ring begins
        // with an empty path.
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, r, from, to);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
    double top = cy + s * 0.12, bottom = cy + s * 0.58, half = s * 0.30;
    cairo_move_to(cr, cx, top);
    cairo_line_to(cr, cx + half, bottom);
    cairo_line_to(cr, cx - half, bottom);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace ui
