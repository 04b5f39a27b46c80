/*
 * Judges a transfer's pace window by window: once a window has passed, the bytes gained in it must
 * reach slowestRate times its seconds, or the pace fails.
 */
#include "net/transfer_pace.h"

TransferPace::TransferPace(Clock::time_point start, std::chrono::seconds window, std::uint64_t slowestRate)
    : window_(window), slowestRate_(slowestRate), windowStart_(start)
{
}

bool TransferPace::KeepsPace(Clock::time_point now, std::uint64_t received)
{
    const bool newResponse = received < lastReceived_;
    lastReceived_ = received;
    if (newResponse) {
        windowStart_ = now;
        receivedAtStart_ = received;
        return true;
    }
    if (now - windowStart_ < window_) return true;
    const auto seconds = static_cast<std::uint64_t>(window_.count());
    // A 10-second window at 1000 bytes a second needs 10000 new bytes.
    if (received - receivedAtStart_ < slowestRate_ * seconds) return false;
    windowStart_ = now;
    receivedAtStart_ = received;
    return true;
}
