#pragma once
// The tray balloon as the user sees it.

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// The texts of the visible tray balloon, or empty while none is shown.
inline QStringList balloon_texts() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QBalloonTip") || !widget->isVisible()) continue;
        QStringList texts;
        for (const QLabel* label : widget->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        return texts;
    }
    return {};
}
