#pragma once
// One annotation drawn over a capture, the tool names that name its kind, and the canvas
// module's constants shared with the toolbar and the editor window.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

// White rim, on each side, around coloured strokes; also part of the selection-box margins.
inline constexpr int OUTLINE = 3;
// The toolbar's five size positions, in image pixels.
inline constexpr std::array<int, 5> WIDTH_PRESETS{2, 4, 6, 9, 14};
// Font point size of text for each width preset; any other width gives TEXT_SIZE_OTHER.
inline constexpr std::array<std::pair<int, int>, 5> TEXT_SIZES{
    {{2, 16}, {4, 22}, {6, 30}, {9, 40}, {14, 56}}};
inline constexpr int TEXT_SIZE_OTHER = 24;
inline const QColor DEFAULT_COLOR{255, 59, 48};
// Widget pixels (constant on screen, divided by the zoom before use on image distances).
inline constexpr int HANDLE_RADIUS = 5;
inline constexpr int HANDLE_HIT_RADIUS = 8;
inline constexpr int DRAG_THRESHOLD = 3;
inline constexpr double ZOOM_MIN = 0.1;
inline constexpr double ZOOM_MAX = 5.0;
inline constexpr double ZOOM_STEP = 1.15;
// The undo history keeps this many snapshots; a duplicate lands this far right of and below
// its source.
inline constexpr int UNDO_LIMIT = 50;
inline constexpr double DUPLICATE_OFFSET = 15.0;

// The text size that goes with a stroke width.
constexpr int text_size_for_width(int width) {
    for (const auto& [w, size] : TEXT_SIZES)
        if (w == width) return size;
    return TEXT_SIZE_OTHER;
}

// Tool names, as they travel between the toolbar, the editor's keys and the canvas.
inline const QString TOOL_ARROW = QStringLiteral("arrow");
inline const QString TOOL_PEN = QStringLiteral("pen");
inline const QString TOOL_RECT = QStringLiteral("rect");
inline const QString TOOL_LINE = QStringLiteral("line");
inline const QString TOOL_ELLIPSE = QStringLiteral("ellipse");
inline const QString TOOL_MARKER = QStringLiteral("marker");
inline const QString TOOL_TEXT = QStringLiteral("text");
inline const QString TOOL_TEXTBOLD = QStringLiteral("textbold");
inline const QString TOOL_BLUR = QStringLiteral("blur");
inline const QString TOOL_CROP = QStringLiteral("crop");
inline const QString TOOL_NUMBER = QStringLiteral("number");
inline const QStringList TOOL_NAMES{TOOL_ARROW,   TOOL_PEN,    TOOL_RECT,  TOOL_LINE,
                                    TOOL_ELLIPSE, TOOL_MARKER, TOOL_TEXT,  TOOL_TEXTBOLD,
                                    TOOL_BLUR,    TOOL_CROP,   TOOL_NUMBER};

// A plain value: copying an Annotation copies its colour and its points, so a copy never
// shares state with its source.
struct Annotation {
    QString tool;
    QColor color;
    int width = 6;
    QList<QPointF> points;
    QString text;
    int font_size = 24;
    int number = 0;
    bool filled = false;

    Annotation() = default;
    Annotation(QString tool_, QColor color_, int width_, QList<QPointF> points_ = {},
               QString text_ = {}, int font_size_ = 24, int number_ = 0, bool filled_ = false)
        : tool(std::move(tool_)), color(color_), width(width_), points(std::move(points_)),
          text(std::move(text_)), font_size(font_size_), number(number_), filled(filled_) {}

    bool operator==(const Annotation&) const = default;
};
