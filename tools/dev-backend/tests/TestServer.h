#pragma once
// A dev backend on a free loopback port for one test, and a client pointed at it.
#include <httplib.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dev-backend/Server.h"
#include "foundation/JSON.h"

namespace devbackend::testing {

inline const char* kToken = "tnrDevMockToken1";

class ServerTest : public ::testing::Test {
protected:
    virtual void configure(Config& /*config*/) {}

    void SetUp() override {
        Config config;
        configure(config);
        server = std::make_unique<Server>(config);
        ASSERT_TRUE(server->start()) << server->lastError();
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(5, 0);
        client->set_connection_timeout(2, 0);
    }
    void TearDown() override {
        client.reset();
        if (server) server->stop();
    }

    httplib::Headers auth() const { return {{"Authorization", std::string("Bearer ") + kToken}}; }

    // GET with the bearer token; the body parsed as JSON (fails the test when it does not).
    foundation::Value getJson(const std::string& target) {
        auto res = client->Get(target, auth());
        if (!res) {
            ADD_FAILURE() << target << ": transport error " << httplib::to_string(res.error());
            return {};
        }
        EXPECT_EQ(res->status, 200) << target;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << target;
        auto parsed = foundation::json::parse(res->body);
        if (!parsed) {
            ADD_FAILURE() << target << ": answer is not JSON: " << res->body.substr(0, 200);
            return {};
        }
        return *parsed;
    }

    std::unique_ptr<Server> server;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace devbackend::testing
