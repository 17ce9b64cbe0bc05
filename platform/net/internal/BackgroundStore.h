#pragma once
// The on-disk state of a background session: one record and one partial file per download
// task, in a folder of the caches named after the identifier, held by a file lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/internal/ResumeData.h"

namespace net::internal {

struct TaskRecord {
    std::uint64_t identifier = 0;
    std::string description;
    ResumeData transfer;    // request, partial file, validators
    bool finished = false;  // the file is complete; its events were not delivered yet
    int statusCode = 0;
    std::string mimeType;
};

class BackgroundStore {
public:
    // Null when another session (maybe in another process) holds the identifier.
    static std::unique_ptr<BackgroundStore> open(const std::string& identifier);
    ~BackgroundStore();

    const std::string& directory() const { return dir_; }
    std::string partialPathFor(std::uint64_t taskIdentifier) const;
    std::vector<TaskRecord> load() const;
    void save(const TaskRecord& record) const;
    void remove(std::uint64_t taskIdentifier) const;

private:
    BackgroundStore(std::string dir, int lockFd) : dir_(std::move(dir)), lockFd_(lockFd) {}
    std::string dir_;
    int lockFd_;
};

}  // namespace net::internal
