#pragma once
// A picture in which every pixel tells where it came from, so a cut-out can be checked pixel
// by pixel against the place it was cut from.

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

inline QRgb region_probe_pixel(int x, int y) {
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4 | (y >> 8)) & 0xff);
}

inline QPixmap region_probe_picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = region_probe_pixel(x, y);
    }
    return QPixmap::fromImage(image);
}

// Empty when `region` is exactly `source` of the probe picture; otherwise the first mismatch.
inline QString region_mismatch(const QPixmap& region, const QRect& source) {
    if (region.size() != source.size())
        return QString("size %1x%2, expected %3x%4")
            .arg(region.width())
            .arg(region.height())
            .arg(source.width())
            .arg(source.height());
    const QImage image = region.toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != region_probe_pixel(source.x() + x, source.y() + y))
                return QString("pixel %1,%2 differs").arg(x).arg(y);
    return {};
}
