#include <gtest/gtest.h>

#include "foundation/UUID.h"

using namespace foundation;

namespace {

TEST(UUID, RandomVersion4AndTextForm) {
    UUID a;
    UUID b;
    EXPECT_NE(a.UUIDString(), b.UUIDString());
    std::string s = a.UUIDString();
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], '4');
    EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos);
    EXPECT_EQ(s.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(UUID::fromString(s), a);
}

TEST(UUID, Parsing) {
    auto u = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(u->bytes()[0], 0xE6);
    for (const char* bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UUID::fromString(bad));
    }
}

}  // namespace
