#pragma once
// The clipboard. What is copied is kept here (so the application reads it back) and handed
// to the desktop's clipboard through the window system, where a window host offers it.
#include <functional>
#include <optional>
#include <string>

namespace ui {

class Pasteboard {
public:
    static Pasteboard& general();

    const std::optional<std::string>& string() const { return string_; }
    void setString(std::string text);
    // Grows with every copy.
    long changeCount() const { return changeCount_; }
    // Whether the last copy reached the desktop's clipboard.
    bool lastCopyReachedDesktop() const { return reachedDesktop_; }

    // What puts text on the desktop's clipboard (true when it took it); none without a
    // window system (headless).
    using DesktopWriter = std::function<bool(const std::string&)>;
    void setDesktopWriter(DesktopWriter writer) { writer_ = std::move(writer); }

    void resetForTesting();

private:
    std::optional<std::string> string_;
    long changeCount_ = 0;
    bool reachedDesktop_ = false;
    DesktopWriter writer_;
};

}  // namespace ui
