#pragma once
// Helpers shared by the onboarding tests: modal dialogs driven from a timer, pixel probes and
// the folder for the screenshots a run leaves behind for people to look at.

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>

namespace onboarding_test {

// Screenshots go to the build tree (the temporary folder in a run by hand), never into the
// sources.
inline QString artifact_path(const QString& name) {
    QString root = qEnvironmentVariable("KESTROVA_BINARY_DIR");
    if (root.isEmpty()) root = QDir::tempPath();
    const QString folder = root + QStringLiteral("/artifacts/onboarding");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Runs `start`, which blocks in a modal dialog, and hands that dialog to `act` once it is up.
// Returns the dialog's class name, or empty when none appeared within 5 s (any dialog open
// then is rejected, so the run cannot hang).
inline QString with_modal(const std::function<void()>& start,
                          const std::function<void(QWidget*)>& act) {
    QString seen;
    int tries = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            poll.stop();
            seen = QString::fromLatin1(modal->metaObject()->className());
            act(modal);
        } else if (++tries > 250) {
            poll.stop();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                    dialog->reject();
        }
    });
    poll.start();
    start();
    poll.stop();
    return seen;
}

// An image of `size` logical pixels at `dpr`, transparent, with `paint` drawn into it.
inline QImage render(QSize size, qreal dpr, const std::function<void(QPainter&)>& paint) {
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p);
    p.end();
    return image;
}

// The colour of the device pixel at the top-left of logical pixel (x, y): a stroke centred on an
// integer coordinate covers it fully at every ratio from 2 on.
inline QColor probe(const QImage& image, int x, int y) {
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(x * dpr), int(y * dpr));
}

inline bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QString describe(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// Whether some device pixel inside the logical rectangle is opaque enough and near `colour`.
inline bool region_has(const QImage& image, const QRect& logical, const QColor& colour,
                       int tolerance, int min_alpha = 128) {
    const qreal dpr = image.devicePixelRatio();
    const QRect device(int(logical.x() * dpr), int(logical.y() * dpr), int(logical.width() * dpr),
                       int(logical.height() * dpr));
    const QRect area = device.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() >= min_alpha && near(c, colour, tolerance)) return true;
        }
    return false;
}

} // namespace onboarding_test
