#include <gtest/gtest.h>

#include "net/internal/ResumeData.h"
#include "net/internal/SecretMasking.h"

namespace {

TEST(SecretMaskingTest, MasksSecretQueryValuesOnly) {
    using net::internal::maskedURL;
    EXPECT_EQ(maskedURL("https://api.example/info/v2/"
                        "search?q=rock&apikey=0123456789abcdef0123456789abcdef01234567&version=3"),
              "https://api.example/info/v2/search?q=rock&apikey=***&version=3");
    EXPECT_EQ(maskedURL("https://h/p?access_token=abc&TOKEN=x&count=5"),
              "https://h/p?access_token=***&TOKEN=***&count=5");
    EXPECT_EQ(maskedURL("https://h/p"), "https://h/p");
    EXPECT_EQ(maskedURL("https://h/p?flag"), "https://h/p?flag");
}

TEST(SecretMaskingTest, MasksCredentialsInHeaders) {
    using net::internal::maskedHeaderValue;
    EXPECT_EQ(maskedHeaderValue("authorization", "Bearer tnrDevMockToken1"), "Bearer ***");
    EXPECT_EQ(maskedHeaderValue("Cookie", "tunora-stay-loggedin=abc"), "***");
    EXPECT_EQ(maskedHeaderValue("Accept", "application/json"), "application/json");
}

TEST(ResumeDataTest, RoundTripsAndRejectsGarbage) {
    net::internal::ResumeData d;
    d.request = net::URLRequest("http://127.0.0.1:1/a b?x=1");
    d.request.setValue("line1\nline2\\", "X-Odd");
    d.tempPath = "/tmp/part";
    d.bytesReceived = 12345;
    d.etag = "\"v1\"";
    auto back = net::internal::ResumeData::decode(d.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->request.URL(), d.request.URL());
    EXPECT_EQ(back->request.valueForHTTPHeaderField("x-odd"), "line1\nline2\\");
    EXPECT_EQ(back->bytesReceived, 12345);
    EXPECT_EQ(back->etag, "\"v1\"");
    EXPECT_TRUE(back->lastModified.empty());
    std::string junk = "not resume data";
    EXPECT_FALSE(net::internal::ResumeData::decode(foundation::Data(junk.begin(), junk.end())));
    EXPECT_FALSE(net::internal::ResumeData::decode({}));
}

}  // namespace
