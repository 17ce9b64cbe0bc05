#include "ui/FeedbackGenerator.h"

namespace ui {

namespace {
std::vector<FeedbackGenerator::Record>& records() {
    static std::vector<FeedbackGenerator::Record> list;
    return list;
}
}  // namespace

void FeedbackGenerator::prepare() {
    prepared_ = true;
    record("prepare", 0);
}

const std::vector<FeedbackGenerator::Record>& FeedbackGenerator::recorded() { return records(); }

void FeedbackGenerator::clearRecorded() { records().clear(); }

void FeedbackGenerator::record(std::string kind, int detail, double intensity) {
    // A signal uses up the preparation; callers prepare again for the next one.
    if (kind != "prepare") prepared_ = false;
    records().push_back({std::move(kind), detail, intensity});
}

}  // namespace ui
