#pragma once
// Paces writes that block until the server confirms them (SFTP), so that such a transfer follows
// the rules of the others: each write is sized to last a few seconds at the speed seen so far,
// well inside the wait the SSH library allows one exchange, so a slow link that keeps moving is
// never taken for a stalled one; and the transfer is given up once a stretch of at least
// LOW_SPEED_TIME_S moved less than LOW_SPEED_BYTES per second.

#include <chrono>
#include <cstddef>

class TransferPace {
public:
    using Clock = std::chrono::steady_clock;

    TransferPace(size_t first_chunk, size_t max_chunk, Clock::time_point start);

    // How many bytes the next write should carry.
    size_t next_chunk() const { return _chunk; }
    // `bytes` were confirmed by a write that began at `began` and ended at `now`.
    void confirmed(size_t bytes, Clock::time_point began, Clock::time_point now);
    bool too_slow() const { return _too_slow; }

    static constexpr size_t MIN_CHUNK = 4096;
    static constexpr double SECONDS_PER_WRITE = 5.0;

private:
    size_t _chunk;
    size_t _max_chunk;
    Clock::time_point _stretch_start;
    size_t _stretch_bytes = 0;
    bool _too_slow = false;
};
