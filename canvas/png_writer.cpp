// PNG encoding with the Up filter and deflate level 1, strips compressed in parallel.

#include "canvas/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Fewer rows than this per strip are not worth a thread: encode_png divides the height by it to
// cap the workers, so 200 rows give at most 3 strips and 50 rows give one.
constexpr int MIN_ROWS_PER_STRIP = 64;
constexpr int MAX_THREADS = 8;
constexpr uint8_t FILTER_UP = 2;

enum class Layout { rgb32_to_rgb, rgba8888 };

// One horizontal band, rows y0 up to but not including y1. Each worker writes only its own Strip,
// and encode_png reads the results after all workers have been joined, so no lock is needed.
struct Strip {
    int y0 = 0;
    int y1 = 0;
    std::vector<uint8_t> data; // raw deflate, ends with a sync flush (or the final block)
    // Starts at 1 because that is the Adler-32 of no bytes.
    uint32_t adler = 1;        // of this strip's filtered bytes
    // Stays false on an early return, so a strip counts as usable only once compress_strip has
    // reached its end.
    bool ok = false;
};

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One scanline as PNG samples (R, G, B[, A]).
void load_row(const QImage& img, Layout layout, int y, uint8_t* out) {
    const int w = img.width();
    if (layout == Layout::rgba8888) {
        std::memcpy(out, img.constScanLine(y), static_cast<size_t>(w) * 4);
        return;
    }
    // RGB32 holds each pixel as a native 32-bit value, so qRed and its siblings pick the channels
    // correctly on either byte order; the unused top byte is dropped, which turns 4 bytes into 3.
    const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
        const QRgb c = px[x];
        out[0] = static_cast<uint8_t>(qRed(c));
        out[1] = static_cast<uint8_t>(qGreen(c));
        out[2] = static_cast<uint8_t>(qBlue(c));
        out += 3;
    }
}

// Filters and deflates rows y0 to y1 into strip.data. It only reads the shared image. Each strip
// has its own deflate state with an empty window, so no back-reference points into another strip
// and the order in which strips finish does not matter.
void compress_strip(const QImage& img, Layout layout, int bpp, int level, bool last, Strip& strip) {
    const size_t row_bytes = static_cast<size_t>(img.width()) * bpp;
    std::vector<uint8_t> prev(row_bytes, 0), cur(row_bytes), filtered(row_bytes + 1);
    filtered[0] = FILTER_UP;
    // Up subtracts the row above, and that row may belong to the previous strip, so it is taken
    // from the image. For row 0 the zero-filled buffer stands, since PNG treats the row above the
    // first as zeros.
    if (strip.y0 > 0) load_row(img, layout, strip.y0 - 1, prev.data());

    z_stream zs{};
    // Negative window bits ask for raw deflate without a zlib header or checksum; encode_png adds
    // one of each around all strips together.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    const size_t strip_bytes = (row_bytes + 1) * static_cast<size_t>(strip.y1 - strip.y0);
    strip.data.resize(deflateBound(&zs, strip_bytes) + 64);
    zs.next_out = strip.data.data();
    zs.avail_out = static_cast<uInt>(strip.data.size());
    uint32_t adler = 1;
    bool ok = true;
    for (int y = strip.y0; y < strip.y1 && ok; ++y) {
        load_row(img, layout, y, cur.data());
        // The difference wraps modulo 256, and decoding wraps back: 5 below 250 is stored as 11,
        // and 250 + 11 = 261 gives 5 again.
        for (size_t i = 0; i < row_bytes; ++i)
            filtered[i + 1] = static_cast<uint8_t>(cur[i] - prev[i]);
        std::swap(prev, cur);
        // The checksum covers the filter byte as well as the samples, because zlib's Adler-32 is
        // taken over everything the decoder inflates.
        adler = libdeflate_adler32(adler, filtered.data(), filtered.size());
        const bool strip_end = y + 1 == strip.y1;
        // Only the picture's last strip may set deflate's final-block bit; set earlier, it would
        // make a decoder stop there. The others end in a sync flush, which leaves the stream open
        // on a byte boundary.
        const int flush = !strip_end ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        zs.next_in = filtered.data();
        zs.avail_in = static_cast<uInt>(filtered.size());
        for (;;) {
            if (zs.avail_out == 0) {
                const size_t used = strip.data.size();
                strip.data.resize(used * 2);
                // The resize may have moved the buffer, so next_out is set again from data(), just
                // past the bytes already written.
                zs.next_out = strip.data.data() + used;
                zs.avail_out = static_cast<uInt>(strip.data.size() - used);
            }
            const int rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            // A full output buffer can mean that flushed data is still waiting inside zlib, so a
            // row is done only when its input is used up and room is left over. Finishing instead
            // waits for Z_STREAM_END.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0))
                break;
        }
    }
    strip.data.resize(strip.data.size() - zs.avail_out);
    deflateEnd(&zs);
    strip.adler = adler;
    strip.ok = ok;
}

// Writes length, type, data and CRC. The length counts only prefix, data and suffix, while the CRC
// also covers the type. Prefix and suffix let the zlib header and trailer join a strip's bytes
// without copying the strip first.
void append_chunk(QByteArray& out, const char* type, const uint8_t* prefix, size_t prefix_len,
                  const uint8_t* data, size_t len, const uint8_t* suffix, size_t suffix_len) {
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(prefix_len + len + suffix_len));
    std::memcpy(head + 4, type, 4);
    out.append(reinterpret_cast<const char*>(head), 8);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (prefix_len) {
        out.append(reinterpret_cast<const char*>(prefix), static_cast<qsizetype>(prefix_len));
        crc = libdeflate_crc32(crc, prefix, prefix_len);
    }
    if (len) {
        out.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        crc = libdeflate_crc32(crc, data, len);
    }
    if (suffix_len) {
        out.append(reinterpret_cast<const char*>(suffix), static_cast<qsizetype>(suffix_len));
        crc = libdeflate_crc32(crc, suffix, suffix_len);
    }
    uint8_t tail[4];
    put_be32(tail, crc);
    out.append(reinterpret_cast<const char*>(tail), 4);
}

// Quality runs against the deflate level, and the integer division rounds down: 0 gives 9, 50
// gives 4, 88 gives 1, and 89 upwards gives 0, which stores the data.
int level_for_quality(int quality) {
    if (quality < 0) return 1;
    return std::clamp((100 - std::min(quality, 100)) * 9 / 100, 0, 9);
}

} // namespace

QByteArray encode_png(const QImage& image, int quality, int threads) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    QImage img;
    Layout layout;
    uint8_t color_type;
    int bpp;
    if (image.hasAlphaChannel()) {
        img = image.format() == QImage::Format_RGBA8888
                  ? image
                  : image.convertToFormat(QImage::Format_RGBA8888);
        layout = Layout::rgba8888;
        color_type = 6;
        bpp = 4;
    } else {
        img = image.format() == QImage::Format_RGB32 ? image
                                                     : image.convertToFormat(QImage::Format_RGB32);
        layout = Layout::rgb32_to_rgb;
        color_type = 2;
        bpp = 3;
    }
    if (img.isNull()) return {};

    const int h = img.height();
    int workers = threads > 0 ? threads
                              : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                           MAX_THREADS);
    // The outer clamp lifts the zero that a picture under 64 rows yields back to one worker. It
    // also limits an explicit thread count.
    workers = std::clamp(std::min(workers, h / MIN_ROWS_PER_STRIP), 1, h);
    const int level = level_for_quality(quality);

    std::vector<Strip> strips(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        // The product is taken in 64 bits so that it cannot overflow. Neighbouring strips share a
        // bound, so no row is lost or doubled: 200 rows over 3 workers split at 66 and 133.
        strips[i].y0 = static_cast<int>(static_cast<int64_t>(h) * i / workers);
        strips[i].y1 = static_cast<int>(static_cast<int64_t>(h) * (i + 1) / workers);
    }
    auto run = [&](int i) {
        // An exception leaving a thread's function would end the process, so it becomes a failed
        // strip. It also keeps the calling thread from skipping the joins below.
        try {
            compress_strip(img, layout, bpp, level, i == workers - 1, strips[i]);
        } catch (...) {
            strips[i].ok = false;
        }
    };
    if (workers == 1) {
        run(0);
    } else {
        std::vector<std::thread> pool;
        pool.reserve(static_cast<size_t>(workers - 1));
        try {
            for (int i = 1; i < workers; ++i)
                pool.emplace_back(run, i);
        } catch (...) {
            // Fewer threads than asked for: the strips without one run here below.
        }
        // Thread k in the pool handles strip k + 1, so the first strip without a thread is
        // pool.size() + 1. Strip 0 is always left to the calling thread.
        for (int i = static_cast<int>(pool.size()) + 1; i < workers; ++i)
            run(i);
        run(0);
        for (std::thread& t : pool)
            t.join();
    }

    // Signature, the IHDR chunk (13 bytes plus 12 of framing) and the empty IEND chunk.
    size_t total = 8 + 25 + 12;
    uint32_t adler = strips[0].adler;
    for (size_t i = 0; i < strips.size(); ++i) {
        if (!strips[i].ok) return {};
        total += strips[i].data.size() + 12;
        if (i > 0) {
            const auto len = static_cast<z_off_t>((static_cast<size_t>(img.width()) * bpp + 1) *
                                                  (strips[i].y1 - strips[i].y0));
            // Joins two checksums without reading the data again; it needs the second part's
            // length in filtered bytes, one filter byte per row included. Strips must be combined
            // from top to bottom.
            adler = static_cast<uint32_t>(adler32_combine(adler, strips[i].adler, len));
        }
    }

    QByteArray out;
    out.reserve(static_cast<qsizetype>(total + 16));
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.append(reinterpret_cast<const char*>(signature), 8);
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(img.width()));
    put_be32(ihdr + 4, static_cast<uint32_t>(h));
    ihdr[8] = 8; // bit depth
    ihdr[9] = color_type;
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering, no interlace
    append_chunk(out, "IHDR", nullptr, 0, ihdr, sizeof ihdr, nullptr, 0);
    // zlib header: deflate, 32K window, check bits making it a multiple of 31.
    static const uint8_t zlib_header[2] = {0x78, 0x01};
    uint8_t trailer[4];
    put_be32(trailer, adler);
    for (size_t i = 0; i < strips.size(); ++i) {
        // With a single strip both are true, and its one IDAT chunk carries the zlib header as
        // well as the checksum.
        const bool first = i == 0, last = i + 1 == strips.size();
        append_chunk(out, "IDAT", first ? zlib_header : nullptr, first ? 2 : 0,
                     strips[i].data.data(), strips[i].data.size(), last ? trailer : nullptr,
                     last ? 4 : 0);
    }
    append_chunk(out, "IEND", nullptr, 0, nullptr, 0, nullptr, 0);
    return out;
}
