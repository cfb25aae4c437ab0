// The in-place text box of the canvas: opening, refitting, committing and re-editing text.

#include "canvas/canvas.h"

#include <QTextEdit>

void AnnotationCanvas::_start_text(QPointF, bool) {}
void AnnotationCanvas::_auto_resize_text() {}
void AnnotationCanvas::_finalize_text() {}
void AnnotationCanvas::_edit_text_annotation(int, QPointF) {}
QString AnnotationCanvas::_text_style() const { return {}; }
bool AnnotationCanvas::has_active_text() const { return false; }
