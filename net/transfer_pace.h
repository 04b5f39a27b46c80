// Whether a transfer's body arrives fast enough to wait for. Counting any single
// byte as progress lets a server that trickles its body hold a fetch for as long
// as it likes; an average over a window of time does not.
#pragma once

#include <chrono>
#include <cstdint>

class TransferPace {
public:
    using Clock = std::chrono::steady_clock;

    // Over each `window` from `start` on, at least `slowestRate` bytes a second
    // on average must arrive.
    TransferPace(Clock::time_point start, std::chrono::seconds window, std::uint64_t slowestRate);

    // False once a whole window has passed with fewer bytes than that; `received`
    // is the body bytes received so far (a count that starts again at 0 for the
    // next response of a redirect starts a new window).
    bool KeepsPace(Clock::time_point now, std::uint64_t received);

private:
    const std::chrono::seconds window_;
    const std::uint64_t slowestRate_;
    Clock::time_point windowStart_;
    std::uint64_t receivedAtStart_ = 0;
    std::uint64_t lastReceived_ = 0;
};
