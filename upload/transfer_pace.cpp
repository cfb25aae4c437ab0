/*
 * Sizes the next write from the speed of the last one and judges slowness over longer stretches.
 */
#include "upload/transfer_pace.h"

#include "upload/upload_frame.h"

#include <algorithm>

TransferPace::TransferPace(size_t first_chunk, size_t max_chunk, Clock::time_point start)
    : _chunk(first_chunk), _max_chunk(max_chunk), _stretch_start(start) {}

void TransferPace::confirmed(size_t bytes, Clock::time_point began, Clock::time_point now) {
    const double took = std::chrono::duration<double>(now - began).count();
    const double rate = bytes / std::max(took, 1e-3);
    // 200000 bytes in 2 s make 100000 per second, so the next write carries 500000 if `_max_chunk`
    // allows.
    _chunk = std::clamp(static_cast<size_t>(rate * SECONDS_PER_WRITE), MIN_CHUNK, _max_chunk);

    _stretch_bytes += bytes;
    const double stretch = std::chrono::duration<double>(now - _stretch_start).count();
    if (stretch >= LOW_SPEED_TIME_S) {
        _too_slow = _stretch_bytes < LOW_SPEED_BYTES * stretch;
        _stretch_start = now;
        _stretch_bytes = 0;
    }
}
