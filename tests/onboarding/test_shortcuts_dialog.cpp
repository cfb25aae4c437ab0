// The keyboard shortcuts card: its groups, their size hints and painting, the scroll area and the
// ways to close it.
#include "onboarding/shortcuts_dialog.h"
#include "onboarding_support.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace onboarding_test;

namespace {

// The helpers below find a cap by this exact fill, so it has to follow the colour that
// ShortcutGroup paints with.
const QColor CAP_FILL(45, 45, 58);
const QColor DESCRIPTION(180, 180, 195);

// The rightmost logical x in row `y` whose colour is the cap's fill, scanning from x 16.
int cap_right(const QImage& image, int y) {
    // Stays at -1 when no pixel of the row matches, which fails the caller's comparison.
    int right = -1;
    // Runs to the full width of 400 and keeps the last match, so a letter that interrupts the fill
    // does not end the search early.
    for (int x = 16; x < 400; ++x)
        if (near(probe(image, x, y), CAP_FILL, 2) && probe(image, x, y).alpha() == 255) right = x;
    return right;
}

// The leftmost logical x right of `from` where the description's colour shows in the band
// above baseline `y`.
int description_left(const QImage& image, int from, int y) {
    // Tests one column at a time, from 12 px above the baseline to 1 px below it. The first column
    // with the colour is the left edge of the text.
    for (int x = from; x < 400; ++x)
        if (region_has(image, {x, y - 12, 1, 14}, DESCRIPTION, 12, 90)) return x;
    return -1;
}

} // namespace

// The tests go from the inside out: first the table of shortcuts, then a single group's size hints
// and painting without a window, and last the whole dialog on screen. The sizes checked for a
// group explain how the dialog scrolls.
class TestShortcutsDialog : public QObject {
    Q_OBJECT
private slots:
    void groups_in_order() {
        const auto groups = shortcut_groups();
        QStringList titles;
        QList<int> rows;
        // Titles and row counts are collected first and compared as whole lists, which also
        // catches a group that is missing, added or out of order.
        for (const auto& [title, shortcuts] : groups) {
            titles << title;
            rows << int(shortcuts.size());
        }
        QCOMPARE(titles, (QStringList{"Annotation Tools", "Drawing Modifiers", "Editing",
                                      "File & Clipboard", "Undo & Redo", "Zoom",
                                      "Global Hotkeys (Customizable)"}));
        QCOMPARE(rows, (QList<int>{11, 3, 9, 3, 3, 5, 3}));
        // Two entries are checked in full: the arrow signs in the fifth row of "Editing" and the
        // last global hotkey.
        QCOMPARE(groups[2].second[4].first, QStringLiteral("\u2190\u2191\u2192\u2193"));
        QCOMPARE(groups[6].second[2],
                 (QPair<QString, QString>("Ctrl+Alt+7", "Capture region + upload")));
    }

    void group_size_hints() {
        // Each height is 40 + 26 * rows: 11 rows give 40 + 286 = 326, and an empty group keeps the
        // bare 40.
        for (const auto& [rows, height] :
             QList<QPair<int, int>>{{11, 326}, {9, 274}, {5, 170}, {3, 118}, {0, 40}}) {
            ShortcutGroup group(QStringLiteral("G"), ShortcutList(rows, {"K", "D"}));
            QCOMPARE(group.sizeHint(), QSize(400, height));
            // The minimum equals the preferred size, so a group is never squeezed below 400 px.
            // The sideways scrolling in dialog_layout() depends on this.
            QCOMPARE(group.minimumSizeHint(), QSize(400, height));
        }
    }

    // A wider key text widens only its own cap, and its description starts further right.
    void caps_widen_with_their_text() {
        // The widest key stands in the middle, so the descriptions must move right and then back
        // again. Caps sharing one width for the whole group would fail.
        const ShortcutList rows{{"A", "Arrow"}, {"Shift+Arrows", "Nudge 10px"}, {"C", "Crop"}};
        ShortcutGroup group(QStringLiteral("Editing"), rows);
        // Has to be the font the caps are painted with, because the expected widths are worked out
        // from it.
        const QFontMetrics keys(QFont(QStringLiteral("Consolas"), 9, QFont::Bold));
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image =
                render(group.sizeHint(), dpr, [&](QPainter& p) { group.paint(p); });
            QVERIFY(region_has(image, {12, 4, 100, 16}, QColor(0, 120, 212), 10));
            // Baselines 36, 62, 88; each cap spans y - 10 .. y + 10; probe just inside its top.
            int previous_left = -1;
            for (int row = 0; row < rows.size(); ++row) {
                const int y = 36 + 26 * row;
                // A cap is 14 px wider than its text.
                const int width = keys.horizontalAdvance(rows[row].first) + 14;
                const int right = cap_right(image, y - 8);
                // The cap's last pixel is at 16 + width - 1, and its fill is expected to end one
                // before that. A text of 60 px gives a width of 74 and a fill that ends at 88. One
                // pixel either way is allowed for smoothing.
                QVERIFY2(std::abs(right - (16 + width - 2)) <= 1,
                         qPrintable(QStringLiteral("row %1: right %2, width %3")
                                        .arg(row)
                                        .arg(right)
                                        .arg(width)));
                // Starts 2 px past the fill, beyond the cap's edge.
                const int left = description_left(image, right + 2, y);
                // The description begins 14 px after the cap. The 3 px above that leave room for
                // the blank space in front of its first letter.
                QVERIFY2(
                    left >= 16 + width + 14 && left <= 16 + width + 14 + 3,
                    qPrintable(QStringLiteral("row %1: description at %2").arg(row).arg(left)));
                // The first row has no predecessor to be compared with.
                if (row == 1) QVERIFY(left > previous_left);
                if (row == 2) QVERIFY(left < previous_left);
                previous_left = left;
            }
        }
    }

    void dialog_layout() {
        ShortcutsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Keyboard Shortcuts"));
        QCOMPARE(dialog.minimumSize(), QSize(440, 580));
        dialog.resize(440, 580);
        dialog.show();
        // The sizes and the scroll bars are only settled once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* scroll = dialog.findChild<QScrollArea*>("shortcuts_scroll");
        // Lets the content follow the width of the dialog, down to the minimum width of the
        // groups.
        QVERIFY(scroll->widgetResizable());
        const auto groups = scroll->widget()->findChildren<ShortcutGroup*>();
        QCOMPARE(groups.size(), 7);
        QCOMPARE(groups.front()->title(), QStringLiteral("Annotation Tools"));
        // Taller than the dialog: a vertical bar 8 px wide, and no horizontal one at 440.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QCOMPARE(scroll->verticalScrollBar()->width(), 8);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(dialog.grab().save(artifact_path(QStringLiteral("shortcuts_top.png"))));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(dialog.grab().save(artifact_path(QStringLiteral("shortcuts_bottom.png"))));
        // Narrower than a group needs: the list scrolls sideways rather than squeezing.
        dialog.setMinimumSize(300, 580);
        // The minimum width of 440 had to be lowered first, or this resize would stop there.
        dialog.resize(300, 580);
        QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
        QCOMPARE(groups.front()->width(), 400);
    }

    void escape_and_close_accept() {
        {
            ShortcutsDialog dialog;
            // Neither Accepted nor Rejected, so a call that sets no result cannot pass.
            int result = -1;
            // exec() blocks until the dialog closes, so the key is sent from the second function,
            // which is handed the open dialog. QDialog on its own answers Escape with Rejected, so
            // Accepted shows that this dialog handles the key itself.
            with_modal([&] { result = dialog.exec(); },
                       [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
            QCOMPARE(result, int(QDialog::Accepted));
        }
        {
            ShortcutsDialog dialog;
            int result = -1;
            with_modal([&] { result = dialog.exec(); },
                       [](QWidget* modal) {
                           QTest::mouseClick(modal->findChild<QPushButton*>("close_button"),
                                             Qt::LeftButton);
                       });
            QCOMPARE(result, int(QDialog::Accepted));
        }
    }
};

QTEST_MAIN(TestShortcutsDialog)
#include "test_shortcuts_dialog.moc"
