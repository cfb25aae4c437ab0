// On-screen painting of the canvas at its zoom.

#include "app/log.h"
#include "canvas/canvas.h"

#include <QPaintEvent>

void AnnotationCanvas::paintEvent(QPaintEvent*) {}
