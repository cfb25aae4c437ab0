#pragma once
// The glyph outlines of text annotations and their white rims, kept between paints. Turning a
// text into glyph paths and stroking them costs about a millisecond a text, far more than
// filling the result, and an export or a repaint would otherwise pay it again in every band the
// text reaches. An entry is keyed by everything its geometry follows from (text, font, position),
// so an edited or moved text simply misses and gets a fresh entry; nothing has to invalidate it.
// Entries are immutable once made; lookups and insertions may come from several bands at once.

#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <memory>
#include <mutex>

struct TextOutline {
    QPainterPath glyphs;
    QPainterPath rim;
};

class TextOutlineCache {
public:
    // Entries are dropped all at once beyond this many path elements (about 24 bytes each).
    static constexpr qsizetype MAX_ELEMENTS = qsizetype(2) << 20;

    // The outline of `text` set in `font` from `position`, made now if not kept yet. Null when
    // the text has no visible glyphs.
    std::shared_ptr<const TextOutline> get(QPointF position, const QFont& font,
                                           const QString& text);
    void clear();

private:
    struct Key {
        QString text;
        QString font;
        double x = 0;
        double y = 0;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.text, key.font, key.x, key.y);
    }

    std::mutex _lock;
    QHash<Key, std::shared_ptr<const TextOutline>> _entries;
    qsizetype _elements = 0;
};

// A copy of `path` that shares nothing with it. The raster engine fills in conversion data
// inside a path the first time it draws it, so painters on several threads must not draw one
// shared path object.
QPainterPath private_copy(const QPainterPath& path);
