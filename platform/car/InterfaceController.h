#pragma once
// The car's stack of templates. Pushing a template already on the stack, or past the depth
// limit, fails: the completion hears the error and the stack stays as it was. Completions
// and the appear/disappear calls run on the main run loop after the change (the platform
// animates it first).
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "car/Template.h"
#include "foundation/Result.h"

namespace car {

class InterfaceControllerDelegate {
public:
    virtual ~InterfaceControllerDelegate() = default;
    virtual void templateWillAppear(const Template::Ptr&, bool /*animated*/) {}
    virtual void templateDidAppear(const Template::Ptr&, bool /*animated*/) {}
    virtual void templateWillDisappear(const Template::Ptr&, bool /*animated*/) {}
    virtual void templateDidDisappear(const Template::Ptr&, bool /*animated*/) {}
};

class InterfaceController : public std::enable_shared_from_this<InterfaceController> {
public:
    using Ptr = std::shared_ptr<InterfaceController>;
    using Completion = std::function<void(bool success, std::optional<foundation::Error> error)>;
    // The root and the templates pushed on it, at most.
    static constexpr std::size_t kMaximumDepth = 5;
    static constexpr const char* kErrorDomain = "car.InterfaceController";
    enum ErrorCode : long long { AlreadyOnStack = 1, DepthLimit = 2, NothingToPop = 3, NoRoot = 4 };

    static Ptr create() { return std::make_shared<InterfaceController>(); }

    void setRootTemplate(Template::Ptr root, bool animated, Completion completion = {});
    void pushTemplate(Template::Ptr pushed, bool animated, Completion completion = {});
    void popTemplate(bool animated, Completion completion = {});
    void popToRootTemplate(bool animated, Completion completion = {});

    Template::Ptr rootTemplate() const;
    Template::Ptr topTemplate() const;
    const std::vector<Template::Ptr>& templates() const { return stack_; }

    void setDelegate(std::weak_ptr<InterfaceControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<InterfaceControllerDelegate> delegate() const { return delegate_.lock(); }

private:
    void transition(Template::Ptr from, Template::Ptr to, bool animated, Completion completion);
    void fail(ErrorCode code, std::string message, Completion completion);
    std::vector<Template::Ptr> stack_;
    std::weak_ptr<InterfaceControllerDelegate> delegate_;
};

}  // namespace car
