// cpp-httplib is a compiled library whose objects take the size its build macros give them.
// A test compiled without them makes a smaller client than the library's constructor fills:
// the constructor then writes past it, into the object beside it on the test's stack (there:
// the program helper's own pointer, and a crash in its teardown).
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstring>
#include <new>

namespace {

TEST(HttpLibraryLayoutTest, TheLibrarysClientStaysWithinTheObjectThisProgramMakes) {
    constexpr unsigned char kGuard = 0xa5;
    constexpr std::size_t kSize = sizeof(httplib::Client);
    alignas(httplib::Client) unsigned char bytes[kSize + 32];
    std::memset(bytes, kGuard, sizeof bytes);
    auto* client = new (bytes) httplib::Client("http://127.0.0.1:9");
    client->~Client();
    for (std::size_t i = kSize; i < sizeof bytes; ++i)
        EXPECT_EQ(bytes[i], kGuard) << "byte " << i - kSize << " past the client was written";
}

}  // namespace
