#pragma once
// One button of a row's swipe actions: a title or image, a style, a colour and a handler
// that reports through `completion` whether the action was performed.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Color.h"
#include "ui/Image.h"

namespace ui {

class View;

enum class ContextualActionStyle { Normal, Destructive };

class ContextualAction {
public:
    using Ptr = std::shared_ptr<ContextualAction>;
    using Completion = std::function<void(bool actionPerformed)>;
    using Handler = std::function<void(ContextualAction&, View& sourceView, Completion)>;

    static Ptr create(ContextualActionStyle style, std::string title, Handler handler) {
        return std::make_shared<ContextualAction>(style, std::move(title), std::move(handler));
    }
    ContextualAction(ContextualActionStyle style, std::string title, Handler handler)
        : style_(style), title_(std::move(title)), handler_(std::move(handler)) {}

    ContextualActionStyle style() const { return style_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const Image::Ptr& image() const { return image_; }
    void setImage(Image::Ptr image) { image_ = std::move(image); }
    // Destructive actions default to red, the others to grey.
    Color backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color) { background_ = color; }
    const Handler& handler() const { return handler_; }

private:
    ContextualActionStyle style_;
    std::string title_;
    Handler handler_;
    Image::Ptr image_;
    std::optional<Color> background_;
};

}  // namespace ui
