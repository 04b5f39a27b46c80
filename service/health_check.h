// `biaobai-service --health-check ADDRESS:PORT`: asks a running instance for
// GET /healthz and tells by its exit status whether it answered 200. Container
// images carry no shell and no HTTP client, so a health check command run
// inside one (podman's HEALTHCHECK, a Kubernetes exec probe) is the service's
// own binary.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct HealthAnswer {
    bool healthy = false;
    std::string text;  // the status line, or why there is none
};

// Bounded by `timeout` as a whole: connecting, sending and reading the answer.
HealthAnswer AskHealth(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);
