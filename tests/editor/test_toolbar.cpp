/*
 * Drives an AnnotationToolbar through simulated clicks, key presses and setters, then compares its
 * signals, child widgets, geometry and grabbed pixels with fixed expectations. The cases share no
 * state: those that need a toolbar build their own on the stack, and the icon cases call the icon
 * painter directly. Child widgets and menu actions are looked up by object name, so those names
 * are part of what is tested. main() prepares an offscreen screen with known size and pixel ratio
 * before the application object exists, and the checks on absolute pixels and popup position
 * depend on it.
 */
#include "canvas/annotation.h"
#include "editor/modal_dialog_support.h"
#include "editor/toolbar.h"
#include "settings/settings.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace {
// Spies on every signal the toolbar declares, so a case can check that exactly the expected
// one fired.
class AllSignals {
public:
    // Starting at methodOffset() skips what QWidget and QObject declare, so inherited signals
    // never show up in fired(). Only signals sent after this constructor runs are counted, which
    // is why the place where a case creates the object matters. The map is keyed by bare name, so
    // of two signals with the same name only the later one would keep its spy.
    explicit AllSignals(AnnotationToolbar* toolbar) {
        const QMetaObject* meta = toolbar->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies[QString::fromLatin1(method.name())] =
                std::make_unique<QSignalSpy>(toolbar, method);
        }
    }
    // "name=count" for every signal that fired, sorted by name.
    QString fired() const {
        // Stays empty when nothing fired, and the joined result then equals QString(), which is
        // how cases assert silence.
        QStringList out;
        for (const auto& [name, spy] : spies)
            if (spy->count()) out << QString("%1=%2").arg(name).arg(spy->count());
        return out.join(',');
    }
    // Held by pointer because a spy cannot be copied. The ordered map is what gives fired() a
    // fixed order to compare against.
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
};

// Finds an action by object name inside the toolbar's menu, not by its visible text. A missing
// menu and a missing action both give null.
QAction* menu_action(AnnotationToolbar& toolbar, const char* name) {
    auto* menu = toolbar.findChild<QMenu*>("toolbar_menu");
    return menu ? menu->findChild<QAction*>(name) : nullptr;
}

// Collects names in TOOLS order. Comparing the result with a one-element list proves two things at
// once: that tool is checked and no other is. Every entry of TOOLS must have a button, since the
// pointer is used unchecked.
QStringList checked_tools(const AnnotationToolbar& toolbar) {
    QStringList out;
    for (const ToolEntry& entry : TOOLS)
        if (toolbar.button(entry.name)->isChecked()) out << entry.name;
    return out;
}

// Renders the widget into an image and reads the middle by integer division, so a 28x28 swatch at
// pixel ratio 1 is probed at (14, 14).
QColor centre_pixel(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a case itself: it fills the table for the slot of the same name, which then runs once per
// row.
class TestToolbar : public QObject {
    Q_OBJECT
private slots:
    // The spies are attached before the toolbar is sized and shown, so a signal caused by the
    // first layout or show would be caught. Anything emitted inside the toolbar's constructor
    // comes too early to be seen.
    void starts_like_the_canvas_without_emitting() {
        AnnotationToolbar toolbar;
        AllSignals signals_(&toolbar);
        toolbar.resize(1000, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        // Lets queued events run, so that a delayed signal would be counted before the silence
        // check at the end.
        QCoreApplication::processEvents();

        QCOMPARE(toolbar.height(), TOOLBAR_HEIGHT);
        QCOMPARE(checked_tools(toolbar), QStringList{"arrow"});
        QCOMPARE(toolbar.current_color(), QColor(255, 59, 48));
        QCOMPARE(toolbar.findChild<ColorSwatch*>("color_swatch")->color, QColor(255, 59, 48));
        auto* slider = toolbar.findChild<QSlider*>("size_slider");
        // The slider holds an index into WIDTH_PRESETS, not a width: position 2 stands for a width
        // of 6.
        QCOMPARE(slider->value(), 2);
        QCOMPARE(WIDTH_PRESETS[slider->value()], 6);
        QCOMPARE(toolbar.findChild<QLabel*>("zoom_label")->text(), QString("100%"));
        QCOMPARE(signals_.fired(), QString());
        // The popup already exists before the first click; it is merely hidden.
        QVERIFY(toolbar.picker() && !toolbar.picker()->isVisible());
    }

    void controls_run_left_to_right() {
        AnnotationToolbar toolbar;
        toolbar.resize(1100, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QList<QWidget*> order{toolbar.findChild<QWidget*>("color_swatch"),
                              toolbar.findChild<QWidget*>("size_slider")};
        for (const ToolEntry& entry : TOOLS)
            order << toolbar.button(entry.name);
        // These four are appended last, so order.size() - 4 further down is the zoom label.
        for (const char* name : {"zoom_label", "save_button", "upload_button", "menu_button"})
            order << toolbar.findChild<QWidget*>(name);
        for (int i = 0; i < order.size(); ++i) {
            QVERIFY2(order[i], qPrintable(QString("control %1 missing").arg(i)));
            // QRect::bottom() is top + height - 1, so a control filling all 44 pixels ends at 43
            // and still passes. right() works the same way, so neighbours that touch without
            // overlapping pass too: one of width 36 at x 0 has right 35, and the next may start at
            // 36.
            QVERIFY(order[i]->geometry().top() >= 0 && order[i]->geometry().bottom() < 44);
            if (i)
                QVERIFY2(order[i - 1]->geometry().right() < order[i]->geometry().left(),
                         qPrintable(order[i]->objectName()));
        }
        // The stretch sits between the tools and the zoom label.
        QVERIFY(order[order.size() - 4]->x() - toolbar.button("number")->geometry().right() > 100);
        QCOMPARE(toolbar.findChild<QPushButton*>("menu_button")->text(), QString(QChar(0x2261)));
    }

    // The control column holds an object name, of either a push button or a menu action, and the
    // expected column holds the exact text fired() must return. The Save button and the Save As
    // entry both lead to save_clicked. The version line must fire nothing, hence its empty text.
    void every_control_emits_its_one_signal_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Save button") << "save_button"
                                     << "save_clicked=1";
        QTest::newRow("Upload button") << "upload_button"
                                       << "upload_clicked=1";
        QTest::newRow("Upload Settings") << "menu_upload_settings"
                                         << "settings_clicked=1";
        QTest::newRow("Preferences") << "menu_preferences"
                                     << "preferences_clicked=1";
        QTest::newRow("Copy to Clipboard") << "menu_copy"
                                           << "copy_clicked=1";
        QTest::newRow("Save As") << "menu_save_as"
                                 << "save_clicked=1";
        QTest::newRow("Keyboard Shortcuts") << "menu_shortcuts"
                                            << "shortcuts_clicked=1";
        QTest::newRow("Tutorial") << "menu_tutorial"
                                  << "tutorial_clicked=1";
        QTest::newRow("version line") << "menu_version"
                                      << "";
    }
    void every_control_emits_its_one_signal() {
        QFETCH(QString, control);
        QFETCH(QString, expected);
        AnnotationToolbar toolbar;
        toolbar.resize(1000, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        AllSignals signals_(&toolbar);
        // The lookup by type chooses the branch: a name that belongs to no QPushButton is taken as
        // a menu action.
        if (auto* button = toolbar.findChild<QPushButton*>(control)) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // The temporary from toLatin1() lives until the end of this statement, long enough for
            // the lookup. Storing the pointer for later use would leave it dangling.
            QAction* action = menu_action(toolbar, control.toLatin1().constData());
            QVERIFY(action);
            // Triggers the action directly, so the menu need not be opened.
            action->trigger();
        }
        QCOMPARE(signals_.fired(), expected);
    }

    void menu_entries_in_order() {
        AnnotationToolbar toolbar;
        auto* menu_button = toolbar.findChild<QPushButton*>("menu_button");
        QVERIFY(menu_button->menu());
        // Both routes must reach the same menu object, because menu_action() finds its entries
        // through the object name rather than through the button.
        QCOMPARE(menu_button->menu(), toolbar.findChild<QMenu*>("toolbar_menu"));
        QStringList texts;
        for (QAction* action : menu_button->menu()->actions()) {
            // Separators carry no text of interest, so a dash marks their place and the grouping
            // is compared along with the order.
            texts << (action->isSeparator() ? QString("-") : action->text());
            // The key hints are only text after a tab, which QMenu draws in its shortcut column.
            // The actions themselves must not register a shortcut.
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
        }
        const QStringList expected{"Upload Settings...",
                                   "Preferences...",
                                   "-",
                                   "Copy to Clipboard\tCtrl+C",
                                   "Save As...\tCtrl+S",
                                   "-",
                                   "Keyboard Shortcuts...",
                                   "Tutorial...",
                                   "-",
                                   QString("Kestrova v") + APP_VERSION};
        QCOMPARE(texts, expected);
        QVERIFY(!menu_action(toolbar, "menu_version")->isEnabled());
        for (const char* name : {"menu_upload_settings", "menu_copy", "menu_tutorial"})
            QVERIFY(menu_action(toolbar, name)->isEnabled());
    }

    void tool_buttons_select_exactly_one() {
        AnnotationToolbar toolbar;
        toolbar.resize(1000, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QSignalSpy selected(&toolbar, &AnnotationToolbar::tool_selected);
        for (const ToolEntry& entry : TOOLS) {
            ToolButton* button = toolbar.button(entry.name);
            QCOMPARE(button->toolTip(), QString(entry.tooltip));
            QCOMPARE(button->size(), QSize(36, 36));
            QCOMPARE(button->iconSize(), QSize(22, 22));
            QVERIFY(button->text().isEmpty());
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(checked_tools(toolbar), QStringList{entry.name});
            QCOMPARE(selected.count(), 1);
            // takeFirst() empties the spy again, so the count of 1 applies to each click
            // separately and not to a running total.
            QCOMPARE(selected.takeFirst().at(0).toString(), QString(entry.name));
        }
        // The already active button stays active and reports its tool again.
        QTest::mouseClick(toolbar.button("number"), Qt::LeftButton);
        // The click above is a repeat only while "number" is the last entry of TOOLS, because the
        // loop leaves the last tool active.
        QCOMPARE(checked_tools(toolbar), QStringList{"number"});
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.takeFirst().at(0).toString(), QString("number"));
    }

    void set_active_tool_is_silent() {
        AnnotationToolbar toolbar;
        AllSignals signals_(&toolbar);
        toolbar.set_active_tool("number");
        QCOMPARE(checked_tools(toolbar), QStringList{"number"});
        toolbar.set_active_tool("textbold");
        QCOMPARE(checked_tools(toolbar), QStringList{"textbold"});
        // An unknown name does not keep the previous choice: "textbold" is switched off and no
        // button is left checked.
        toolbar.set_active_tool("no-such-tool");
        QCOMPARE(checked_tools(toolbar), QStringList());
        QCOMPARE(signals_.fired(), QString());
    }

    void active_button_is_painted_blue() {
        AnnotationToolbar toolbar;
        toolbar.resize(1000, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        toolbar.set_active_tool("rect");
        // Probe a corner-free spot away from the icon's strokes.
        const QImage shot = toolbar.grab().toImage();
        // Three pixels in from the left edge and halfway down the 36-pixel button. Using widget
        // coordinates as image coordinates works because the configured screen has a pixel ratio
        // of 1.
        const QPoint active = toolbar.button("rect")->geometry().topLeft() + QPoint(3, 18);
        const QPoint inactive = toolbar.button("line")->geometry().topLeft() + QPoint(3, 18);
        QCOMPARE(shot.pixelColor(active).rgb(), QColor(0x00, 0x78, 0xd4).rgb());
        QCOMPARE(shot.pixelColor(inactive).rgb(), QColor(0x2a, 0x2a, 0x2a).rgb());
    }

    void slider_positions_emit_presets() {
        AnnotationToolbar toolbar;
        toolbar.resize(1000, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        auto* slider = toolbar.findChild<QSlider*>("size_slider");
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 4);
        QSignalSpy widths(&toolbar, &AnnotationToolbar::width_changed);
        // The slider starts at 2, so moving to 0 is a real change and yields the first width, 2.
        // The four key presses then step through 4, 6, 9 and 14.
        slider->setValue(0);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right); // already at the end: no change, no signal
        QList<int> seen;
        for (const auto& args : widths)
            seen << args.at(0).toInt();
        QCOMPARE(seen, (QList<int>{2, 4, 6, 9, 14}));
    }

    // Fractions of a percent are cut, not rounded: 0.456 gives 45, where rounding would give 46.
    // Binary error must not cost a whole percent, though: 0.57 * 100 comes out just under 57 and
    // still has to read 57%, so a bare integer cast would fail that row. 1.15 squared is 1.3225,
    // shown as 132%.
    void zoom_label_truncates_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.0") << 1.0 << "100%";
        QTest::newRow("0.456") << 0.456 << "45%";
        QTest::newRow("0.999") << 0.999 << "99%";
        QTest::newRow("5.0") << 5.0 << "500%";
        QTest::newRow("0.1") << 0.1 << "10%";
        QTest::newRow("0.57 (56.99... in binary)") << 0.57 << "57%";
        QTest::newRow("1.15^2") << 1.15 * 1.15 << "132%";
    }
    void zoom_label_truncates() {
        QFETCH(double, zoom);
        QFETCH(QString, text);
        AnnotationToolbar toolbar;
        AllSignals signals_(&toolbar);
        toolbar.set_zoom_level(zoom);
        QCOMPARE(toolbar.findChild<QLabel*>("zoom_label")->text(), text);
        QCOMPARE(signals_.fired(), QString());
    }

    void palette_swatch_picks_colour() {
        AnnotationToolbar toolbar;
        toolbar.resize(1000, 44);
        // Sits low on the 800-pixel-high screen, leaving room above the swatch, where the popup is
        // expected.
        toolbar.move(200, 600);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        auto* swatch = toolbar.findChild<ColorSwatch*>("color_swatch");
        QCOMPARE(swatch->size(), QSize(28, 28));
        QTest::mouseClick(swatch, Qt::LeftButton);
        ColorPickerPopup* popup = toolbar.picker();
        QTRY_VERIFY(popup->isVisible());
        const QPoint corner = swatch->mapToGlobal(QPoint(0, 0));
        // The popup lines up with the swatch's left edge and ends 4 pixels above it. With a swatch
        // top at 608 and a hint height of 120, for example, the expected y is 608 - 120 - 4 = 484.
        QCOMPARE(popup->pos(), QPoint(corner.x(), corner.y() - popup->sizeHint().height() - 4));

        // Two rows of five, in palette order.
        for (int i = 0; i < 10; ++i) {
            auto* cell = popup->findChild<ColorSwatch*>(QString("swatch_%1").arg(i));
            QVERIFY(cell);
            QCOMPARE(cell->color, COLORS[i]);
            QCOMPARE(cell->size(), QSize(34, 34));
            auto* first = popup->findChild<ColorSwatch*>("swatch_0");
            // Compares two booleans, so it works both ways: cells 0 to 4 must not lie below the
            // first cell, and cells 5 to 9 must.
            QCOMPARE(cell->y() > first->y(), i >= 5);
            // Cells 0 and 5 begin a row and have no left neighbour to compare with.
            if (i % 5) {
                auto* left = popup->findChild<ColorSwatch*>(QString("swatch_%1").arg(i - 1));
                QVERIFY(left->x() < cell->x());
            }
        }

        QSignalSpy changed(&toolbar, &AnnotationToolbar::color_changed);
        QTest::mouseClick(popup->findChild<ColorSwatch*>("swatch_6"), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QColor>(), QColor(76, 217, 100));
        QVERIFY(!popup->isVisible());
        QCOMPARE(toolbar.current_color(), QColor(76, 217, 100));
        // Reads the painted swatch as well, since the stored colour could change without the
        // widget being redrawn.
        QCOMPARE(centre_pixel(swatch).rgb(), QColor(76, 217, 100).rgb());

        // The same popup serves the next pick; other buttons on a swatch do nothing.
        QTest::mouseClick(swatch, Qt::RightButton);
        QVERIFY(!popup->isVisible());
        QTest::mouseClick(swatch, Qt::LeftButton);
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(toolbar.picker(), popup);
        QTest::mouseClick(popup->findChild<ColorSwatch*>("swatch_1"), Qt::LeftButton);
        QCOMPARE(changed.count(), 2);
        // This spy is never emptied, so the second pick is found at index 1.
        QCOMPARE(changed.at(1).at(0).value<QColor>(), QColor(0, 122, 255));
    }

    void custom_colour_dialog_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void custom_colour_dialog() {
        QFETCH(bool, accept);
        AnnotationToolbar toolbar;
        toolbar.resize(1000, 44);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QTest::mouseClick(toolbar.findChild<ColorSwatch*>("color_swatch"), Qt::LeftButton);
        QTRY_VERIFY(toolbar.picker()->isVisible());
        QSignalSpy changed(&toolbar, &AnnotationToolbar::color_changed);

        // The first callback clicks the popup's button that opens the dialog, and the second
        // receives the dialog and closes it. The result is verified first, so that the cancelled
        // row cannot pass merely because no dialog was answered.
        const bool answered = answer_modal_dialog<QColorDialog>(
            [&] {
                QTest::mouseClick(toolbar.picker()->findChild<QPushButton*>("custom_color_button"),
                                  Qt::LeftButton);
            },
            [&](QColorDialog* dialog) {
                // Set in both rows on purpose: when cancelled, a colour has been chosen in the
                // dialog and still must not reach the toolbar.
                dialog->setCurrentColor(QColor(10, 20, 30));
                accept ? dialog->accept() : dialog->reject();
            });
        QVERIFY(answered);
        if (accept) {
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).value<QColor>(), QColor(10, 20, 30));
            QCOMPARE(toolbar.current_color(), QColor(10, 20, 30));
            QVERIFY(!toolbar.picker()->isVisible());
        } else {
            QCOMPARE(changed.count(), 0);
            // Cancelling leaves the starting colour in place.
            QCOMPARE(toolbar.current_color(), QColor(255, 59, 48));
        }
    }

    // Coordinates are pixels in the 22x22 icon. For rect and ellipse the "on" point is near the
    // left side at mid height and the "off" point is the centre, so a filled shape would fail.
    void tool_icons_draw_their_shapes_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QPoint>("on");  // a pixel on the shape
        QTest::addColumn<QPoint>("off"); // a pixel the shape leaves clear
        QTest::newRow("arrow") << "arrow" << QPoint(11, 11) << QPoint(5, 5);
        QTest::newRow("line") << "line" << QPoint(11, 11) << QPoint(5, 5);
        QTest::newRow("rect") << "rect" << QPoint(4, 11) << QPoint(11, 11);
        QTest::newRow("ellipse") << "ellipse" << QPoint(4, 11) << QPoint(11, 11);
        QTest::newRow("pen") << "pen" << QPoint(3, 14) << QPoint(18, 18);
        QTest::newRow("marker") << "marker" << QPoint(11, 11) << QPoint(5, 5);
        QTest::newRow("blur") << "blur" << QPoint(11, 12) << QPoint(1, 1);
        QTest::newRow("crop") << "crop" << QPoint(7, 10) << QPoint(11, 11);
        QTest::newRow("number") << "number" << QPoint(6, 11) << QPoint(1, 1);
    }
    void tool_icons_draw_their_shapes() {
        QFETCH(QString, tool);
        QFETCH(QPoint, on);
        QFETCH(QPoint, off);
        const QImage icon = _make_tool_icon(tool).pixmap(22, 22).toImage();
        QCOMPARE(icon.size(), QSize(22, 22));
        // Only mostly opaque is required, which leaves room for antialiased edges. The actual
        // alpha is printed on failure.
        QVERIFY2(icon.pixelColor(on).alpha() > 150,
                 qPrintable(QString::number(icon.pixelColor(on).alpha())));
        // Accepts a red value from 196 to 204, because colour read back from a partly transparent
        // pixel can be off by rounding.
        QVERIFY(qAbs(icon.pixelColor(on).red() - 200) <= 4);
        QCOMPARE(icon.pixelColor(off).alpha(), 0);
    }

    void tool_icon_details() {
        // Converts to plain 8-bit ARGB so the pixel checks below all read the same format,
        // whatever the pixmap used.
        const auto image = [](const QString& tool) {
            return _make_tool_icon(tool).pixmap(22, 22).toImage().convertToFormat(
                QImage::Format_ARGB32);
        };
        // The blur box is a faint fill between its strong lines.
        const QImage blur = image("blur");
        // Two rows lower, at (11, 12), the pixel table demands an alpha above 150, so the two
        // checks together separate fill from line.
        QVERIFY(blur.pixelColor(11, 10).alpha() > 30 && blur.pixelColor(11, 10).alpha() < 80);
        // Both text icons and the badge's "1" put ink in the middle; the badge's digit is dark.
        for (const QString tool : {"text", "textbold"}) {
            const QImage text = image(tool);
            // Counts pixels with alpha above 100; each comparison adds 0 or 1. More than 15 of the
            // 484 pixels is enough, so the check does not depend on the exact glyph shapes of a
            // font.
            int ink = 0;
            for (int y = 0; y < 22; ++y)
                for (int x = 0; x < 22; ++x)
                    ink += text.pixelColor(x, y).alpha() > 100;
            QVERIFY2(ink > 15, qPrintable(tool));
            QCOMPARE(text.pixelColor(0, 0).alpha(), 0);
        }
        const QImage number = image("number");
        // Looks at the 10x10 square in the middle, coordinates 6 to 15. Red below 100 tells the
        // digit from the badge around it, whose red is near 200 according to the pixel table.
        int dark = 0;
        for (int y = 6; y < 16; ++y)
            for (int x = 6; x < 16; ++x)
                dark += number.pixelColor(x, y).red() < 100;
        QVERIFY(dark > 3);
        // A name the painter does not know gives a blank icon.
        const QImage blank = image("lasso");
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x)
                QCOMPARE(blank.pixelColor(x, y).alpha(), 0);
    }
};

// Replaces the usual Qt Test main macro because the platform has to be configured before
// QApplication is constructed, which is when it gets loaded. The temporary directory is declared
// before the application and is therefore destroyed after it.
int main(int argc, char** argv) {
    // Offscreen windows get a made-up 2-pixel frame by default; real popups have none, and the
    // popup's placement is checked to the pixel.
    QTemporaryDir dir;
    QFile config(dir.filePath("offscreen.json"));
    // Without the file the placement checks would run against the default frame, so the program
    // fails at once instead.
    if (!config.open(QIODevice::WriteOnly)) return 1;
    // The 1280x800 screen has a device pixel ratio of 1, so one widget unit equals one pixel in
    // every grabbed image.
    config.write(R"({"windowFrameMargins":false,"screens":[{"name":"s","x":0,"y":0,"width":1280,)"
                 R"("height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    // Writes are buffered, so the file must be closed before the platform plugin reads it.
    config.close();
    // Overwrites any platform already set in the environment, so the tests need no real display.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
    QApplication app(argc, argv);
    TestToolbar test;
    // qExec() returns the number of failed tests, so the exit code is zero only when all pass.
    return QTest::qExec(&test, argc, argv);
}
#include "test_toolbar.moc"
