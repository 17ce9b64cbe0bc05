/*
 * Runs the dev backend over HTTPS with a certificate created at the start of the test. The
 * certificate paths go into Config before the server is built. One client trusts that certificate
 * and reads JSON; a second keeps the default trust and must fail to connect.
 */
#include <cstdlib>
#include <string>

#include "TestServer.h"

namespace devbackend::testing {
namespace {

// A self-signed certificate made for this run (the openssl tool is part of the setup).
bool makeCertificate(const std::string& dir, std::string* cert, std::string* key) {
    *cert = dir + "/devbackend-test-cert.pem";
    *key = dir + "/devbackend-test-key.pem";
    // The client connects by address, so the certificate has to name the IP as a subject
    // alternative name. The key is written without a passphrase.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        *key + "' -out '" + *cert + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(TlsTest, ServesHttpsWithTheGivenCertificate) {
    Config config;
    ASSERT_TRUE(makeCertificate(TEST_BINARY_DIR, &config.tlsCertFile, &config.tlsKeyFile));
    Server server(config);
    ASSERT_TRUE(server.start()) << server.lastError();
    EXPECT_EQ(server.baseUrl().rfind("https://127.0.0.1:", 0), 0u);

    httplib::SSLClient trusting("127.0.0.1", server.port());
    // A self-signed certificate is its own issuer, so it serves as the CA file.
    trusting.set_ca_cert_path(config.tlsCertFile.c_str());
    trusting.enable_server_certificate_verification(true);
    auto res = trusting.Get("/stations/tags", {{"Authorization", std::string("Bearer ") + kToken}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);

    auto details = trusting.Get("/stations/details?stationIds=radio-abendwind",
                                {{"Authorization", std::string("Bearer ") + kToken}});
    ASSERT_TRUE(details);
    auto station = foundation::json::parse(details->body);
    ASSERT_TRUE(station.ok());
    EXPECT_EQ((*station)[0]["logo300x300"].string().rfind("https://", 0), 0u);

    httplib::SSLClient verifying("127.0.0.1", server.port());
    verifying.enable_server_certificate_verification(true);
    auto rejected = verifying.Get("/stations/tags");
    // An HTTP error would still be a result; false means that no response came at all.
    EXPECT_FALSE(rejected) << "a self-signed certificate is not trusted by default";
    server.stop();
}

}  // namespace
}  // namespace devbackend::testing
