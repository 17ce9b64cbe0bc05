#pragma once
// What the service-client tests share: a development backend on loopback, a temporary
// home for files and user defaults, and bounded waits on the main run loop.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dev-backend/Server.h"
#include "dev-backend/ServiceEndpoints.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Renderer.h"
#include "ui/View.h"

namespace servicetest {

inline bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return foundation::RunLoop::main().runUntil(done, seconds);
}

// Renders a view to <test binary dir>/<name> for a person to look at.
inline void savePNG(ui::View& view, const std::string& name) {
    view.layoutIfNeeded();
    auto png = ui::Renderer::snapshot(view)->pngData();
    ASSERT_TRUE(png);
    std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::paths::setRootForTesting(home.path());
        devbackend::Config c;
        c.keepAliveTimeout = std::chrono::seconds(1);
        backend = std::make_unique<devbackend::Server>(c);
        ASSERT_TRUE(backend->start()) << backend->lastError();
        // Everything the log shows, to check that no identifier appears in clear.
        foundation::log::setSink([this](foundation::LogLevel, std::string_view, std::string_view,
                                        std::string_view message) {
            std::lock_guard lock(logMutex);
            logLines.emplace_back(message);
        });
    }
    void TearDown() override {
        foundation::log::setSink({});
        backend->stop();
        foundation::paths::setRootForTesting({});
    }

    std::vector<devbackend::LoggedRequest> requestsTo(const std::string& path) const {
        std::vector<devbackend::LoggedRequest> out;
        for (const auto& r : backend->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    bool waitForRequestTo(const std::string& path, std::size_t count = 1, double seconds = 10) {
        return waitFor(
            [&] {
                // Answered, each of them: parallel uploads finish in any order.
                const auto sent = requestsTo(path);
                if (sent.size() < count) return false;
                for (std::size_t i = 0; i < count; ++i)
                    if (sent[i].status == 0) return false;
                return true;
            },
            seconds);
    }
    foundation::Value bodyOf(const devbackend::LoggedRequest& r) const {
        auto parsed = foundation::json::parse(r.body);
        return parsed ? *parsed : foundation::Value();
    }
    bool logMentions(const std::string& text) {
        std::lock_guard lock(logMutex);
        for (const auto& line : logLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    testsupport::TempDir home;
    std::unique_ptr<devbackend::Server> backend;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

}  // namespace servicetest
