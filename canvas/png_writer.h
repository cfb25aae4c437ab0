#pragma once
// A fast lossless PNG encoder for exports and uploads. Qt's own writer spends most of an export's
// time in adaptive filtering and zlib level 6; this one uses the Up filter and deflate level 1,
// and compresses horizontal strips of the picture on several threads at once. Each strip ends on
// a byte-aligned sync flush, so the strips join into the one zlib stream that PNG requires.
//
// Opaque pictures are written as 8-bit RGB, pictures with an alpha channel as 8-bit RGBA
// (straight alpha). The output decodes to exactly the 8-bit pixels of the input.

#include <QByteArray>
#include <QImage>

// Default compression: deflate level 1.
inline constexpr int PNG_WRITER_DEFAULT_QUALITY = -1;

// `quality` follows Qt's scale: -1 is this writer's default (level 1), 0..100 maps to deflate
// levels 9..0 (100 stores the data uncompressed). `threads` 0 picks a count from the machine.
// Returns an empty array for a null image or when encoding fails.
QByteArray encode_png(const QImage& image, int quality = PNG_WRITER_DEFAULT_QUALITY,
                      int threads = 0);

// A picture in the file format `fmt` names ("PNG" through the writer above, "JPEG" and the rest
// through Qt's writers at `quality`); empty when it cannot be encoded.
QByteArray encode_picture(const QImage& image, const QString& fmt, int quality);
