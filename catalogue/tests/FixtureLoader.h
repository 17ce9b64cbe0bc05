/*
 * Reads a named test fixture as raw bytes and, where needed, parses it as JSON into a Value.
 */
#pragma once
// JSON answers of the backend from tests/fixtures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/JSON.h"

namespace tunora::testing {

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(TEST_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline foundation::Value fixture(const std::string& name) {
    auto parsed = foundation::json::parse(readFixture(name));
    // A failed parse marks the test as failed but lets it run on with a default Value. A file that
    // cannot be opened reads as empty text.
    EXPECT_TRUE(parsed.ok()) << name;
    return parsed.ok() ? parsed.value() : foundation::Value();
}

}  // namespace tunora::testing
