#pragma once
// The style of the onboarding windows' scroll areas: no frame, the window's own background, and
// a thin dark vertical bar on a groove of the window's colour.

#include <QColor>
#include <QString>

inline QString dark_scroll_style(const QColor& groove) {
    return QStringLiteral("QScrollArea{border:none;background:transparent;}"
                          "QScrollBar:vertical{background:%1;width:8px;border:none;}"
                          "QScrollBar::handle:vertical{background:#444;border-radius:4px;"
                          "min-height:20px;}"
                          "QScrollBar::add-line,QScrollBar::sub-line{height:0;}")
        .arg(groove.name());
}
