#include <gtest/gtest.h>

#include "net/SecretMasking.h"
#include "net/internal/ResumeData.h"

namespace {

TEST(SecretMaskingTest, MasksSecretQueryValuesOnly) {
    using net::maskedURL;
    EXPECT_EQ(maskedURL("https://api.example/info/v2/"
                        "search?q=rock&apikey=0123456789abcdef0123456789abcdef01234567&version=3"),
              "https://api.example/info/v2/search?q=rock&apikey=***&version=3");
    EXPECT_EQ(maskedURL("https://h/p?access_token=abc&TOKEN=x&count=5"),
              "https://h/p?access_token=***&TOKEN=***&count=5");
    EXPECT_EQ(maskedURL("https://h/p"), "https://h/p");
    EXPECT_EQ(maskedURL("https://h/p?flag"), "https://h/p?flag");
}

TEST(SecretMaskingTest, MasksAndStripsUserPasswordAndKeys) {
    struct Case {
        const char* url;
        const char* masked;
        const char* stored;
    };
    const Case cases[] = {
        {"http://u:hunter2@127.0.0.1:8/s?x=1", "http://***@127.0.0.1:8/s?x=1",
         "http://127.0.0.1:8/s?x=1"},
        {"https://user@h/p", "https://***@h/p", "https://h/p"},
        {"https://h/p?apikey=K&q=rock#f", "https://h/p?apikey=***&q=rock#...",
         "https://h/p?q=rock#f"},
        {"https://h/p?q=1&apikey=K", "https://h/p?q=1&apikey=***", "https://h/p?q=1"},
        {"https://h/p?apikey=K", "https://h/p?apikey=***", "https://h/p"},
        {"https://a:b@h/p?token=T&key=K", "https://***@h/p?token=***&key=***", "https://h/p"},
        // Identifiers are masked in logs but kept in the stored form (they are no secret).
        {"https://h/ads?ppid=P&iu=u", "https://h/ads?ppid=***&iu=u", "https://h/ads?ppid=P&iu=u"},
        {"https://h/poll?channel=C&wait=2", "https://h/poll?channel=***&wait=2",
         "https://h/poll?channel=C&wait=2"},
        {"https://h/a@b?q=1", "https://h/a@b?q=1", "https://h/a@b?q=1"},
        {"mailto:x@y", "mailto:x@y", "mailto:x@y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(net::maskedURL(c.url), c.masked);
        EXPECT_EQ(net::urlWithoutSecrets(c.url), c.stored);
    }
}

TEST(SecretMaskingTest, MasksEveryURLInALogLine) {
    EXPECT_EQ(net::maskedURLsInText("Link received: tunora://bob:pw@widget.tunora.de/s/x and "
                                    "'https://h/ads?ppid=abc&iu=1', done"),
              "Link received: tunora://***@widget.tunora.de/s/x and "
              "'https://h/ads?ppid=***&iu=1', done");
    EXPECT_EQ(net::maskedURLsInText("no links here: a@b, ://x"), "no links here: a@b, ://x");
    EXPECT_EQ(net::maskedURLsInText("http://h/p?channel=c1 http://h/q?device_token=t"),
              "http://h/p?channel=*** http://h/q?device_token=***");
}

TEST(SecretMaskingTest, MasksCredentialsInHeaders) {
    using net::maskedHeaderValue;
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
