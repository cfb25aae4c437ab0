// The flattened export picture and the clipboard, file and byte exports.

#include "app/log.h"
#include "canvas/canvas.h"

QPixmap AnnotationCanvas::_render() const { return {}; }
bool AnnotationCanvas::copy_to_clipboard() { return false; }
bool AnnotationCanvas::save_to_file(const QString&, const QString&, int) { return false; }
QByteArray AnnotationCanvas::render_to_bytes(const QString&) { return {}; }
