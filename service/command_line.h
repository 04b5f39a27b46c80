// The service's command line: --listen ADDR:PORT, --threads N, --public-url URL,
// --stop-delay SECONDS, --designs DIR, --help, --version, --health-check ADDR:PORT,
// --check-designs DIR.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ServiceSettings {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8936;
    int threads = 1;
    bool threadsGiven = false;  // by --threads, not the default
    // Where people reach the service, such as "https://example.org", without a
    // final "/": the page's link previews need absolute addresses. Empty: unknown.
    std::string publicUrl;
    // After SIGTERM, how long /healthz says 503 while everything else is still
    // answered, for a balancer to take the instance out before it stops listening.
    std::chrono::milliseconds stopDelay{0};
    // The designs directory: one folder per design (for CheckDesigns: the one to check).
    std::string designs = BIAOBAI_DESIGNS_DIR;
};

struct CommandLine {
    enum class Action { Run, Help, Version, HealthCheck, CheckDesigns, Fail };
    Action action = Action::Run;
    ServiceSettings settings;  // for HealthCheck: the address asked
    std::string error;  // what was wrong, for Fail
};

// `arguments` excludes the program name. `defaultThreads` is used without --threads.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, int defaultThreads);

std::string UsageText();
