#pragma once
// The clipboard. What is copied is kept here (so the application reads it back) and handed
// to the desktop's clipboard tool when there is one: wl-copy under Wayland, else xclip.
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

    void resetForTesting();

private:
    std::optional<std::string> string_;
    long changeCount_ = 0;
    bool reachedDesktop_ = false;
};

}  // namespace ui
