// What the editor's small pieces look like on screen, judged from their pixels: the tooltips of
// the toolbar in the application's tooltip style, the custom colour dialog free of the palette
// popup's frame style, the menu's disabled entry and button, and error toasts that keep a figure
// with its unit.

#include "base/app_icon.h"
#include "editor/editor.h"
#include "editor/modal_dialog_support.h"
#include "editor/toolbar.h"
#include "upload/notification.h"

#include <QApplication>
#include <QColorDialog>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>

namespace {

// Counts each colour in the area, with alpha forced to opaque so that only the RGB part decides,
// and returns the most frequent one. The area must lie inside the image. An empty area gives 0,
// and a tie falls to whichever colour the hash yields first.
QRgb dominant_colour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// Compares channel by channel and ignores alpha. With the default tolerance, a channel of 0xf0
// matches anything from 0xea to 0xf6.
bool near(QRgb a, QRgb b, int tolerance = 6) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Returns the highest grey value in the area, or 0 if the area is empty. On a dark background this
// is the brightness of the text.
int brightest(const QImage& image, const QRect& area) {
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, qGray(image.pixel(x, y)));
    return most;
}

// QTipLabel is private to Qt, so it can't be named in a cast and is matched by its class name
// instead. Returns null while no tooltip is showing.
QWidget* visible_tooltip() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) return w;
    return nullptr;
}

// Drops alpha and pads with zeros to six digits, so 0xff00000a becomes "#00000a".
QString hex(QRgb c) {
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

} // namespace

class TestEditorLooks : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the test functions, so the style sheet applies to all of them.
    void initTestCase() {
        // As the program starts up.
        qApp->setStyleSheet(TOOLTIP_STYLE);
    }

    // Every tooltip of the toolbar: light background, dark text, as the tray's.
    void toolbar_tooltips_take_the_application_style() {
        QPointer<EditorWindow> editor = new EditorWindow(QPixmap(400, 300));
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        AnnotationToolbar* toolbar = editor->toolbar;
        QList<QWidget*> tipped;
        for (const ToolEntry& entry : TOOLS)
            tipped.append(toolbar->button(QString::fromLatin1(entry.name)));
        tipped.append(toolbar->findChild<QLabel*>(QStringLiteral("zoom_label")));
        for (QWidget* widget : tipped) {
            // Shows the tip directly, without moving the pointer or waiting for the hover delay.
            QToolTip::showText(widget->mapToGlobal(widget->rect().center()), widget->toolTip(),
                               widget);
            QWidget* tip = nullptr;
            // The assignment is repeated on each poll, so tip holds the label that was finally
            // found.
            QTRY_VERIFY((tip = visible_tooltip()) != nullptr);
            const QImage image = tip->grab().toImage();
            // Leaves out two pixels on each side so that the tip's border doesn't count towards
            // the background.
            const QRgb background = dominant_colour(image, image.rect().adjusted(2, 2, -2, -2));
            QVERIFY2(near(background, qRgb(0xf0, 0xf0, 0xf3)),
                     qPrintable(widget->toolTip() + ": background " + hex(background)));
            // The expected text colour has a grey value of about 26 and the background about 240,
            // so a limit of 80 picks out the strokes of the letters.
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 80) ++dark;
            QVERIFY2(dark > 20, qPrintable(widget->toolTip() + ": no dark text"));
            QCOMPARE(tip->palette().color(QPalette::WindowText), QColor(0x1a, 0x1a, 0x1e));
            QToolTip::hideText();
            // The old tip must be gone before the next round, or visible_tooltip() could return it
            // for the wrong widget.
            QTRY_VERIFY(!visible_tooltip());
        }
        editor->close();
    }

    // The custom colour dialog opened from the popup keeps the plain look of a dialog: its
    // labels have the dialog's own background, not the popup's dark frame.
    void colour_dialog_labels_keep_the_dialog_look() {
        AnnotationToolbar toolbar;
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QTest::mouseClick(toolbar.findChild<ColorSwatch*>("color_swatch"), Qt::LeftButton);
        QTRY_VERIFY(toolbar.picker()->isVisible());
        QStringList wrong;
        int labels_seen = 0;
        // The second function runs while the click in the first is still being handled. It
        // collects problems in a list because a failing QVERIFY there would return from the lambda
        // alone, skip reject() and leave the dialog open.
        const bool answered = answer_modal_dialog<QColorDialog>(
            [&] {
                QTest::mouseClick(toolbar.picker()->findChild<QPushButton*>("custom_color_button"),
                                  Qt::LeftButton);
            },
            [&](QColorDialog* dialog) {
                const QImage image = dialog->grab().toImage();
                const QRgb plain = dialog->palette().color(QPalette::Window).rgb();
                for (QLabel* label : dialog->findChildren<QLabel*>()) {
                    if (!label->isVisible() || label->text().isEmpty()) continue;
                    ++labels_seen;
                    // The grabbed image uses the dialog's coordinates, so the label's position is
                    // mapped to them, then clipped to the image before pixels are read.
                    const QRect area(label->mapTo(dialog, QPoint(0, 0)), label->size());
                    const QRgb seen = dominant_colour(image, area & image.rect());
                    if (!near(seen, plain, 2)) wrong.append(label->text() + " on " + hex(seen));
                    if (label->palette().color(QPalette::WindowText) !=
                        dialog->palette().color(QPalette::WindowText))
                        wrong.append(label->text() + " in another text colour");
                }
                dialog->reject();
            });
        QVERIFY(answered);
        // Without a minimum number of labels, the test would pass even if none had been examined.
        QVERIFY(labels_seen >= 4);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    }

    // The version entry is greyed like a disabled entry; the menu button shows only its "≡".
    void menu_version_entry_looks_disabled() {
        AnnotationToolbar toolbar;
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        auto* menu = toolbar.findChild<QMenu*>(QStringLiteral("toolbar_menu"));
        // popup() returns at once, where exec() would block until the menu closed.
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage image = menu->grab().toImage();
        QAction* version = menu->findChild<QAction*>(QStringLiteral("menu_version"));
        QAction* tutorial = menu->findChild<QAction*>(QStringLiteral("menu_tutorial"));
        QVERIFY(version && tutorial);
        QVERIFY(!version->isEnabled());
        const int dim = brightest(image, menu->actionGeometry(version) & image.rect());
        const int lit = brightest(image, menu->actionGeometry(tutorial) & image.rect());
        // The tutorial entry is the reference for enabled text. If its brightest pixel is 200, the
        // version entry must stay below 140.
        QVERIFY2(lit > 180 && dim < lit * 0.7,
                 qPrintable(QStringLiteral("version %1, tutorial %2").arg(dim).arg(lit)));
        menu->hide();
    }

    void menu_button_has_no_drop_down_arrow() {
        AnnotationToolbar toolbar;
        toolbar.resize(1000, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        auto* button = toolbar.findChild<QPushButton*>(QStringLiteral("menu_button"));
        // Without a menu there would be no arrow to look for, and the comparison below would prove
        // nothing.
        QVERIFY(button->menu());
        // The same button without a menu, in the same place of the style cascade.
        auto* plain = new QPushButton(button->text(), &toolbar);
        plain->setStyleSheet(button->styleSheet());
        // Equal sizes are needed because images of different dimensions never compare equal.
        plain->setFixedSize(button->size());
        plain->show();
        QCOMPARE(button->grab().toImage(), plain->grab().toImage());
    }

    // Wherever the line breaks, "0 ms" stays together.
    void error_toast_keeps_a_figure_with_its_unit() {
        // Each round lengthens the middle word by one letter, which moves the later words along
        // and tries different places for the line break.
        for (int pad = 0; pad < 40; ++pad) {
            const QString error = QStringLiteral("Connection to upload.example.net ") +
                                  QString(pad, QLatin1Char('x')) +
                                  QStringLiteral(" timed out after 0 ms");
            QPointer<ToastNotification> toast = show_upload_error(error);
            auto* label = toast->findChild<QLabel*>(QStringLiteral("toast_message"));
            QVERIFY(label);
            QTRY_VERIFY(label->width() > 0);
            // Wraps the label's text again with its own font and width to learn where the lines
            // break.
            QTextLayout layout(label->text(), label->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width has to be set before the line's text length is read, since it decides
                // how much text fits.
                line.setLineWidth(label->contentsRect().width());
                lines.append(label->text().mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
            // Checks each pair of neighbouring lines. "after 0 " followed by "ms" fails; trimming
            // is needed because a wrapped line keeps its trailing space. A message on one line has
            // no pair to check.
            for (qsizetype i = 1; i < lines.size(); ++i)
                QVERIFY2(!(lines[i - 1].trimmed().endsWith(QLatin1Char('0')) &&
                           lines[i].startsWith(QLatin1String("ms"))),
                         qPrintable(lines.join(QStringLiteral(" / "))));
            toast->close();
        }
    }
};

QTEST_MAIN(TestEditorLooks)
#include "test_editor_looks.moc"
