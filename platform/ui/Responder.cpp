/*
 * Keeps one process-wide first responder and passes unhandled events up the responder chain.
 * Taking the role first asks the current holder to resign. The default event handlers only call
 * the same method on nextResponder(), so an event ends quietly where that returns null, and a
 * subclass that overrides a handler stops the event there unless it calls the base version.
 */
#include "ui/Responder.h"

namespace ui {

namespace {
Responder* gFirstResponder = nullptr;
}

Responder::~Responder() {
    // The global pointer owns nothing, so a dying holder must clear it or firstResponder() would
    // dangle.
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

Responder* Responder::firstResponder() { return gFirstResponder; }
void Responder::setFirstResponder(Responder* responder) { gFirstResponder = responder; }

bool Responder::becomeFirstResponder() {
    if (gFirstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // Asked only after this responder has agreed to take the role, so a refusal above never costs
    // the holder its place. If the holder refuses, it stays first responder.
    if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
    gFirstResponder = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

bool Responder::isFirstResponder() const { return gFirstResponder == this; }

void Responder::touchesBegan(const std::vector<Touch*>& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const std::vector<Touch*>& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const std::vector<Touch*>& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const std::vector<Touch*>& t, const Event& e) {
    if (Responder* n = nextResponder()) n->touchesCancelled(t, e);
}
void Responder::scrollWheel(double dx, double dy) {
    if (Responder* n = nextResponder()) n->scrollWheel(dx, dy);
}
void Responder::motionBegan(EventSubtype subtype) {
    if (Responder* n = nextResponder()) n->motionBegan(subtype);
}
void Responder::motionEnded(EventSubtype subtype) {
    if (Responder* n = nextResponder()) n->motionEnded(subtype);
}
bool Responder::accessibilityPerformMagicTap() {
    Responder* n = nextResponder();
    // The end of the chain counts as not handled.
    return n && n->accessibilityPerformMagicTap();
}
void Responder::insertText(std::string_view text) {
    if (Responder* n = nextResponder()) n->insertText(text);
}
void Responder::deleteBackward() {
    if (Responder* n = nextResponder()) n->deleteBackward();
}

}  // namespace ui
