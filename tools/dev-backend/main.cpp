// dev-backend: serves the development backend until interrupted. Prints its base URL on
// the first line of standard output so scripts can read it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dev-backend/Server.h"

namespace {

// Goes to standard output for --help and to standard error after a bad argument. The defaults in
// brackets are plain text and do not follow a change in the code.
const char* kUsage =
    "usage: dev-backend [options]\n"
    "  --port N              port to listen on (0: a free port)      env TUNORA_DEV_PORT\n"
    "  --bind ADDR           address to listen on (127.0.0.1)        env TUNORA_DEV_BIND\n"
    "  --fixtures DIR        fixture folder                          env TUNORA_DEV_FIXTURES\n"
    "  --token T             directory API bearer token              env TUNORA_DEV_TOKEN\n"
    "  --football-token T    football service bearer token           env "
    "TUNORA_DEV_FOOTBALL_TOKEN\n"
    "  --football-time S     football fixtures' reference time (s since 1970; default: start)\n"
    "  --api-key K           catalogue api key (default: any)        env TUNORA_DEV_API_KEY\n"
    "  --open                directory API also without a token      env TUNORA_DEV_OPEN=1\n"
    "  --base-url URL        address written into answers            env TUNORA_DEV_BASE_URL\n"
    "  --title-period-ms N   stream title change period (30000)      env "
    "TUNORA_DEV_TITLE_PERIOD_MS\n"
    "  --metaint N           ICY metadata interval in bytes (16000)\n"
    "  --tls-cert F --tls-key F   serve HTTPS\n"
    "  --skip-first-start    remote configuration switches the first-start flow and the\n"
    "                        consent layer off (both on by default)  env "
    "TUNORA_DEV_SKIP_FIRST_START=1\n"
    "  --onboarding          the first-start flow on, also after --skip-first-start  env "
    "TUNORA_DEV_ONBOARDING=1\n"
    "  --remote-config K=JSON  served remote configuration value K replaced (repeatable)\n"
    "  --cast-receiver NAME  a cast receiver of this name (repeatable; default: one)\n"
    "  --fault SPEC          e.g. 'path=/stations/tags&status=503&times=1' (repeatable)\n";

// An unset variable and an empty one look the same, so an empty variable leaves the default in
// place. The check also keeps a null pointer out of std::string.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

// Settings are applied in three layers, each overwriting the one before: the defaults, the
// environment, then the command line. Exit status 2 means a bad argument, 1 a server that did not
// start.
int main(int argc, char** argv) {
    devbackend::Config config;
    config.port = 8765;
    // A person starting the backend meets what a first start really shows: the first-start
    // flow, then the consent layer.
    config.onboarding = true;
    config.consentLayer = true;
    if (env("TUNORA_DEV_SKIP_FIRST_START") == "1") config.onboarding = config.consentLayer = false;
    // atoi gives 0 for text that is not a number, which asks for a free port.
    if (auto v = env("TUNORA_DEV_PORT"); !v.empty()) config.port = std::atoi(v.c_str());
    if (auto v = env("TUNORA_DEV_BIND"); !v.empty()) config.bindAddress = v;
    if (auto v = env("TUNORA_DEV_FIXTURES"); !v.empty()) config.fixtureRoot = v;
    if (auto v = env("TUNORA_DEV_TOKEN"); !v.empty()) config.mockToken = v;
    if (auto v = env("TUNORA_DEV_FOOTBALL_TOKEN"); !v.empty()) config.footballToken = v;
    if (auto v = env("TUNORA_DEV_API_KEY"); !v.empty()) config.catalogueApiKey = v;
    if (env("TUNORA_DEV_OPEN") == "1") config.requireToken = false;
    // Comes after the skip variable, so with both set the first-start flow is on while the consent
    // layer stays off.
    if (env("TUNORA_DEV_ONBOARDING") == "1") config.onboarding = true;
    if (auto v = env("TUNORA_DEV_BASE_URL"); !v.empty()) config.publicBaseUrl = v;
    if (auto v = env("TUNORA_DEV_TITLE_PERIOD_MS"); !v.empty()) {
        config.titlePeriod = std::chrono::milliseconds(std::atol(v.c_str()));
    }

    // Collected here because the server is only created once all arguments are read.
    std::vector<std::pair<std::string, devbackend::Fault>> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as the value and moves i on, so the loop does not read it
        // as an option. It is not inspected: --token --open makes the token "--open". A lambda
        // cannot return from main, hence the exit.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n%s", arg.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        // Options are applied in order, so a repeated single value keeps the last one, and
        // --skip-first-start after --onboarding switches the flow off again. Repeatable options
        // append to a list instead.
        if (arg == "--port")
            config.port = std::atoi(next().c_str());
        else if (arg == "--bind")
            config.bindAddress = next();
        else if (arg == "--fixtures")
            config.fixtureRoot = next();
        else if (arg == "--token")
            config.mockToken = next();
        else if (arg == "--football-token")
            config.footballToken = next();
        else if (arg == "--football-time")
            config.footballReferenceTime = std::atoll(next().c_str());
        else if (arg == "--api-key")
            config.catalogueApiKey = next();
        else if (arg == "--open")
            config.requireToken = false;
        else if (arg == "--skip-first-start")
            config.onboarding = config.consentLayer = false;
        else if (arg == "--onboarding")
            config.onboarding = true;
        else if (arg == "--remote-config") {
            const std::string spec = next();
            const auto eq = spec.find('=');
            // eq == 0 means an empty key. An empty value passes: K= replaces K with empty text.
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "--remote-config needs KEY=JSON\n%s", kUsage);
                return 2;
            }
            // Split at the first equals sign only, so the JSON may contain more: a="x=y" gives the
            // key a and the value "x=y".
            config.remoteConfigOverrides.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else if (arg == "--cast-receiver")
            config.castReceivers.push_back(next());
        else if (arg == "--base-url")
            config.publicBaseUrl = next();
        else if (arg == "--title-period-ms") {
            config.titlePeriod = std::chrono::milliseconds(std::atol(next().c_str()));
        } else if (arg == "--metaint")
            config.icyMetaInt = std::strtoul(next().c_str(), nullptr, 10);
        else if (arg == "--tls-cert")
            config.tlsCertFile = next();
        else if (arg == "--tls-key")
            config.tlsKeyFile = next();
        else if (arg == "--fault") {
            std::string path;
            devbackend::Fault fault;
            if (!devbackend::parseFaultSpec(next(), &path, &fault)) {
                std::fprintf(stderr, "bad fault spec\n%s", kUsage);
                return 2;
            }
            faults.emplace_back(path, fault);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }

    // Block the stop signals before the server's threads start, then wait for one.
    sigset_t signals;
    // Threads inherit the mask of the thread that creates them. Started before the block, a server
    // thread could receive SIGINT or SIGTERM, and the default action would end the process without
    // server.stop(). sigwait also needs the signals blocked.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    devbackend::Server server(config);
    // Set before start(), so that the first request already meets them.
    for (const auto& [path, fault] : faults) server.setFault(path, fault);
    if (!server.start()) {
        std::fprintf(stderr, "dev-backend: %s\n", server.lastError().c_str());
        return 1;
    }
    // Read back from the server, so the line below reports the configuration it really uses.
    const std::string token = server.config().mockToken;
    // The URL stands alone on standard output for scripts; the description for people goes to
    // standard error and shows at most four characters of the token.
    std::printf("%s\n", server.baseUrl().c_str());
    std::fprintf(stderr,
                 "dev-backend: directory API at %s/ (bearer token %.4s…%s), football at %s/api, "
                 "remote configuration at %s/remote-config\n",
                 server.baseUrl().c_str(), token.c_str(),
                 server.config().requireToken ? "" : ", also without token",
                 server.baseUrl().c_str(), server.baseUrl().c_str());
    // Standard output is usually fully buffered when it is a pipe, and the process blocks next, so
    // without the flush a waiting script would not see the URL.
    std::fflush(stdout);

    int received = 0;
    // Sleeps until one of the two signals is pending and takes it without a handler, so the
    // shutdown runs as ordinary code on the main thread.
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
