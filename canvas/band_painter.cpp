// Band-parallel painting on a pool of helper threads.

#include "canvas/band_painter.h"

#include <QPainter>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A 4K picture has 16 bands of at least MIN_BAND_ROWS rows; as many threads as bands pays off
// (the heavy export mix: 121 ms with 8 threads, 71 ms with 16 on 15 cores).
constexpr int MAX_THREADS = 16;
constexpr int MIN_BAND_ROWS = 128;

int worker_count() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MAX_THREADS);
}

// The helper threads. Never destroyed: a thread that the system refused to create stays counted
// as busy in its pool, and destroying the pool (as Qt does with its global one at exit) would wait
// for it forever. The threads outlive each call, and with them their font engines and glyph
// caches, which fresh threads would have to build again every time.
QThreadPool& band_pool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("band painter"));
        p->setMaxThreadCount(MAX_THREADS);
        return p;
    }();
    return *pool;
}

// Runs `work` on this thread and on up to `helpers` pool threads, and returns when every copy
// that has started has returned. A copy that has not started by the time this thread is done
// (no thread free, a thread that could not be created or is slow to come up) is withdrawn
// unrun: waiting for it could mean waiting for good, and `work` leaves nothing for it anyway.
void run_on_workers(int helpers, const std::function<void()>& work) {
    enum : int { waiting, running, withdrawn };
    // Shared with the tasks, which may outlive this call when withdrawn.
    struct Control {
        explicit Control(int n) : states(static_cast<size_t>(n)) {}
        std::vector<std::atomic<int>> states;
        QSemaphore done;
    };
    class Task : public QRunnable {
    public:
        Task(const std::function<void()>* work, std::shared_ptr<Control> control, size_t index)
            : _work(work), _control(std::move(control)), _index(index) {}
        void run() override {
            int expected = waiting;
            if (!_control->states[_index].compare_exchange_strong(expected, running)) return;
            try {
                (*_work)();
            } catch (...) {
                // The band painters catch their own failures; nothing may escape a pool thread.
            }
            _control->done.release();
        }

    private:
        const std::function<void()>* _work; // only touched once claimed: the caller waits then
        std::shared_ptr<Control> _control;
        size_t _index;
    };
    QThreadPool& pool = band_pool();
    const auto control = std::make_shared<Control>(std::max(helpers, 0));
    size_t started = 0;
    for (; started < control->states.size(); ++started) {
        auto* task = new Task(&work, control, started);
        if (!pool.tryStart(task)) {
            delete task;
            break;
        }
    }
    work();
    int running_tasks = 0;
    for (size_t i = 0; i < started; ++i) {
        int expected = waiting;
        if (!control->states[i].compare_exchange_strong(expected, withdrawn)) ++running_tasks;
    }
    control->done.acquire(running_tasks);
}

} // namespace

int band_count(int height) {
    return std::clamp(height / MIN_BAND_ROWS, 1, 2 * worker_count());
}

namespace {

// Bands [first, end) of `bands` over `height` rows: those that meet `rows`, or all.
std::pair<int, int> band_range(int height, int bands, const QRect& rows) {
    if (!rows.isValid() || height <= 0) return {0, bands};
    // Band b holds the rows from height * b / bands on.
    const int top = std::clamp(rows.top(), 0, height - 1);
    const int bottom = std::clamp(rows.bottom(), 0, height - 1);
    int first = 0;
    while (first + 1 < bands && qint64(height) * (first + 1) / bands <= top)
        ++first;
    int end = first + 1;
    while (end < bands && qint64(height) * end / bands <= bottom)
        ++end;
    return {first, end};
}

} // namespace

QRect band_rows(int width, int height, bool split, const QRect& rows) {
    const int bands = split ? band_count(height) : 1;
    const auto [first, end] = band_range(height, bands, rows);
    const int y0 = static_cast<int>(qint64(height) * first / bands);
    const int y1 = static_cast<int>(qint64(height) * end / bands);
    return {0, y0, width, y1 - y0};
}

bool paint_in_bands(QImage& target, const std::function<void(QPainter&, const QRect&)>& paint,
                    bool split, const QRect& rows) {
    if (target.isNull()) return false;
    const int height = target.height(), width = target.width();
    const int bands = split ? band_count(height) : 1;
    const auto [first, end] = band_range(height, bands, rows);
    uchar* const base = target.bits();
    const qsizetype bpl = target.bytesPerLine();
    std::atomic<bool> failed{false};
    std::atomic<int> next{first};
    auto paint_band = [&](int b) {
        const int y0 = static_cast<int>(qint64(height) * b / bands);
        const int y1 = static_cast<int>(qint64(height) * (b + 1) / bands);
        QImage band(base + y0 * bpl, width, y1 - y0, bpl, target.format());
        QPainter p;
        if (!p.begin(&band)) {
            failed = true;
            return;
        }
        p.translate(0, -y0);
        paint(p, QRect(0, y0, width, y1 - y0));
        p.end();
    };
    auto work = [&] {
        for (int b = next++; b < end; b = next++)
            paint_band(b);
    };
    run_on_workers(std::min(worker_count(), end - first) - 1, work);
    return !failed;
}
