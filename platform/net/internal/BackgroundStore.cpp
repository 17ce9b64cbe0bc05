/*
 * Keeps the download tasks of a background session on disk, so that a later start can restore
 * them. open() claims the folder of an identifier with a file lock that lasts as long as the store
 * object. save() writes one record per task, as text header lines, a "--" line and the encoded
 * transfer; load() reads them back, deletes those it cannot use and returns the rest in order of
 * identifier. The partial files lie beside the records, but this class just names them.
 */
#include "net/internal/BackgroundStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/FilePaths.h"
#include "foundation/NameHash.h"

namespace net::internal {

namespace fs = std::filesystem;

namespace {

// The identifier may hold any character (object-ID URIs); the folder is named by its hash.
std::string folderNameFor(const std::string& identifier) {
    return foundation::nameHash(identifier);
}

std::string recordPath(const std::string& dir, std::uint64_t id) {
    return dir + "/task-" + std::to_string(id) + ".record";
}

}  // namespace

std::unique_ptr<BackgroundStore> BackgroundStore::open(const std::string& identifier) {
    std::string dir =
        foundation::paths::cachesDirectory() + "/net-background/" + folderNameFor(identifier);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return nullptr;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    int fd = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The lock belongs to this opening of the file, so a second store for the same identifier is
    // refused even within one process. LOCK_NB makes that an immediate null instead of a wait.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::ofstream(dir + "/identifier") << identifier;
    return std::unique_ptr<BackgroundStore>(new BackgroundStore(dir, fd));
}

BackgroundStore::~BackgroundStore() {
    flock(lockFd_, LOCK_UN);
    ::close(lockFd_);
}

std::string BackgroundStore::partialPathFor(std::uint64_t id) const {
    return dir_ + "/task-" + std::to_string(id) + ".part";
}

std::vector<TaskRecord> BackgroundStore::load() const {
    std::vector<TaskRecord> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
        if (entry.path().extension() != ".record") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        // Header lines of the record, then the transfer's own encoding.
        TaskRecord rec;
        std::size_t pos = 0;
        // Stays false unless the "--" line is found, so a record cut off within its header is
        // dropped below instead of being half read.
        bool ok = false;
        while (pos < text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string::npos) break;
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            if (line == "--") {
                ok = true;
                break;
            }
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "id")
                rec.identifier = std::strtoull(value.c_str(), nullptr, 10);
            else if (key == "finished")
                rec.finished = value == "1";
            else if (key == "status")
                rec.statusCode = std::atoi(value.c_str());
            else if (key == "mime")
                rec.mimeType = value;
            else if (key == "description")
                rec.description = value;
        }
        auto transfer = ok ? ResumeData::decode(foundation::Data(
                                 text.begin() + static_cast<long>(pos), text.end()))
                           : std::nullopt;
        // Zero is the identifier a TaskRecord starts with, so it means that the record had no
        // usable "id" line.
        if (!transfer || rec.identifier == 0) {
            fs::remove(entry.path(), ec);
            continue;
        }
        rec.transfer = std::move(*transfer);
        // A finished record is worth keeping just for its file. An unfinished one may lack it: the
        // transfer then starts from offset 0.
        if (rec.finished && !fs::exists(rec.transfer.tempPath)) {
            fs::remove(entry.path(), ec);
            continue;
        }
        out.push_back(std::move(rec));
    }
    // Directory order is unspecified; sorting makes the restored order repeatable.
    std::sort(out.begin(), out.end(),
              [](const TaskRecord& a, const TaskRecord& b) { return a.identifier < b.identifier; });
    return out;
}

void BackgroundStore::save(const TaskRecord& rec) const {
    std::string text =
        "id=" + std::to_string(rec.identifier) + "\nfinished=" + (rec.finished ? "1" : "0") +
        "\nstatus=" + std::to_string(rec.statusCode) + "\nmime=" + rec.mimeType + "\n";
    std::string description = rec.description;
    // A line break would end the header line early, and a description such as "a\n--" would even
    // end the header.
    for (auto& c : description)
        if (c == '\n') c = ' ';
    text += "description=" + description + "\n--\n";
    auto data = rec.transfer.encode();
    text.append(data.begin(), data.end());
    // Written aside and renamed, so a kill never leaves half a record.
    std::string path = recordPath(dir_, rec.identifier);
    std::string tmp = path + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::fsync(fd);
    ::close(fd);
    // The rename replaces the old record in one step, and just after a complete write; otherwise
    // the earlier record stays.
    if (ok) std::rename(tmp.c_str(), path.c_str());
}

void BackgroundStore::remove(std::uint64_t id) const {
    std::error_code ec;
    fs::remove(recordPath(dir_, id), ec);
}

}  // namespace net::internal
