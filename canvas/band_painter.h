#pragma once
// Painting a large image in horizontal bands, several bands at a time: the export render and
// the on-screen layers of the canvas spend nearly all their time rasterising annotations, and a
// band only has to rasterise the annotations that reach into it.

#include <QImage>
#include <QRect>

#include <functional>

class QPainter;

// How many bands an image of this height is painted in (1 for small images).
int band_count(int height);

// The rows of the bands of an image of `height` rows that meet `rows` (all of them for an invalid
// `rows`), as paint_in_bands with these `split` and `rows` paints them.
QRect band_rows(int width, int height, bool split, const QRect& rows);

// Calls `paint(painter, band)` once per band of `target`, on this thread and on helper threads
// (bands no helper could take are painted on this thread). Each painter draws straight into the
// target's rows and is translated so that coordinates are the target's own device pixels; `band` is
// the band's rectangle in them. A pixel comes out as it would with one painter over the whole
// image, since the rasteriser's coverage of a pixel does not depend on the clip. That does not hold
// for hairline pens (one device pixel or less, which the rasteriser draws as clipped cosmetic
// lines): with `split` false everything is painted as one band. With `rows` given, only the bands
// that meet them are painted, each exactly as a paint of the whole target paints it (a scaled
// image's pixels depend on where its painter's device begins). False when a painter could not be
// activated.
bool paint_in_bands(QImage& target, const std::function<void(QPainter&, const QRect&)>& paint,
                    bool split = true, const QRect& rows = QRect());
