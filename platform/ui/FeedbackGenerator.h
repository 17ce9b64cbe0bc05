#pragma once
// Haptic feedback. The desktop has no vibration, so every signal and prepare call is
// recorded in one shared list that tests read.
#include <string>
#include <vector>

namespace ui {

class FeedbackGenerator {
public:
    struct Record {
        // "impact", "notification", "selection" or "prepare".
        std::string kind;
        // Impact style or notification type as a number (see the subclasses); 0 otherwise.
        int detail = 0;
        double intensity = 1.0;
        bool operator==(const Record& o) const {
            return kind == o.kind && detail == o.detail && intensity == o.intensity;
        }
    };
    virtual ~FeedbackGenerator() = default;
    // Warms the engine for a signal soon; recorded.
    void prepare();
    bool isPrepared() const { return prepared_; }

    static const std::vector<Record>& recorded();
    static void clearRecorded();

protected:
    void record(std::string kind, int detail, double intensity = 1.0);

private:
    bool prepared_ = false;
};

}  // namespace ui
