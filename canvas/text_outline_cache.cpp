// Glyph outlines of text annotations, made once and reused by every band and every paint.

#include "canvas/text_outline_cache.h"

#include <QFontMetrics>
#include <QPainterPathStroker>
#include <QStringList>

namespace {

// The white rim around each glyph is the glyph outline stroked this wide with round joins.
constexpr int RIM_WIDTH = 4;

std::shared_ptr<const TextOutline> make_outline(QPointF position, const QFont& font,
                                                const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int spacing = QFontMetrics(font).lineSpacing();
    QPainterPath glyphs;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue; // an empty line still takes its line's space
        glyphs.addText(QPointF(position.x(), position.y() + i * spacing), font, lines[i]);
    }
    if (glyphs.isEmpty()) return nullptr;
    QPainterPathStroker stroker;
    stroker.setWidth(RIM_WIDTH);
    stroker.setJoinStyle(Qt::RoundJoin);
    auto outline = std::make_shared<TextOutline>();
    outline->rim = stroker.createStroke(glyphs);
    outline->glyphs = std::move(glyphs);
    return outline;
}

} // namespace

std::shared_ptr<const TextOutline> TextOutlineCache::get(QPointF position, const QFont& font,
                                                         const QString& text) {
    Key key{text, font.key(), position.x(), position.y()};
    {
        const std::lock_guard guard(_lock);
        const auto found = _entries.constFind(key);
        if (found != _entries.cend()) return *found;
    }
    // Made outside the lock: two bands missing the same text at once both make it, and the
    // results are equal.
    std::shared_ptr<const TextOutline> outline = make_outline(position, font, text);
    const qsizetype size =
        outline ? outline->glyphs.elementCount() + outline->rim.elementCount() : 0;
    const std::lock_guard guard(_lock);
    if (_elements + size > MAX_ELEMENTS) {
        _entries.clear();
        _elements = 0;
    }
    const auto found = _entries.constFind(key);
    if (found != _entries.cend()) return *found;
    _entries.insert(std::move(key), outline);
    _elements += size;
    return outline;
}

void TextOutlineCache::clear() {
    const std::lock_guard guard(_lock);
    _entries.clear();
    _elements = 0;
}

QPainterPath private_copy(const QPainterPath& path) {
    QPainterPath copy;
    copy.addPath(path);
    copy.setFillRule(path.fillRule());
    return copy;
}
