#pragma once
// An observer registration that ends with its scope. Test blocks capture locals by
// reference; when a failed ASSERT returns early, a hand-written removeObserver further
// down never runs and the next post writes into a dead stack frame. Holding the token
// here removes it on every way out.
#include <utility>

#include "foundation/NotificationCenter.h"

namespace testsupport {

class ScopedObserver {
public:
    using Token = foundation::NotificationCenter::ObserverToken;

    ScopedObserver() = default;
    // Takes over a registration made elsewhere.
    ScopedObserver(foundation::NotificationCenter& center, Token token)
        : center_(&center), token_(token) {}
    // Registers with the centre: the arguments are those of addObserver.
    template <class... Args>
    explicit ScopedObserver(foundation::NotificationCenter& center, Args&&... args)
        : center_(&center), token_(center.addObserver(std::forward<Args>(args)...)) {}

    ~ScopedObserver() { reset(); }

    ScopedObserver(ScopedObserver&& other) noexcept
        : center_(std::exchange(other.center_, nullptr)), token_(std::exchange(other.token_, {})) {}
    ScopedObserver& operator=(ScopedObserver&& other) noexcept {
        if (this != &other) {
            reset();
            center_ = std::exchange(other.center_, nullptr);
            token_ = std::exchange(other.token_, {});
        }
        return *this;
    }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

    // Stops delivery now (a test that checks what it collected after this point).
    void reset() {
        if (center_ && token_) center_->removeObserver(token_);
        center_ = nullptr;
        token_ = {};
    }

    const Token& token() const { return token_; }
    explicit operator bool() const { return static_cast<bool>(token_); }

private:
    foundation::NotificationCenter* center_ = nullptr;
    Token token_;
};

}  // namespace testsupport
