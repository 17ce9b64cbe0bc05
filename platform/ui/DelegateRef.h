#pragma once
// Delegates and data sources are not owned by the views that call them, and a screen may
// go before its table. Each carries a token that dies with it; a view holds it through a
// DelegateRef, which reads as null once the object is gone, so a stale one is never called.
#include <memory>

namespace ui {

class DelegateBase {
public:
    DelegateBase() = default;
    // A copy is another object with a lifetime of its own.
    DelegateBase(const DelegateBase&) {}
    DelegateBase& operator=(const DelegateBase&) { return *this; }
    virtual ~DelegateBase() = default;
    std::weak_ptr<const void> lifetimeToken() const { return token_; }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>(0);
};

template <class T>
class DelegateRef {
public:
    DelegateRef() = default;
    DelegateRef& operator=(T* object) {
        object_ = object;
        token_ = object ? object->lifetimeToken() : std::weak_ptr<const void>();
        return *this;
    }
    T* get() const { return object_ && !token_.expired() ? object_ : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* object_ = nullptr;
    std::weak_ptr<const void> token_;
};

}  // namespace ui
