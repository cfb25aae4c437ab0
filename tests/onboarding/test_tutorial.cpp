// The tutorial window on the offscreen platform (an 800 x 600 work area): size and centring,
// navigation, slides, keys and how each way out records completion. Also the editor menu's
// entries that open the tutorial and the shortcuts card.
#include "editor/editor.h"
#include "editor/toolbar.h"
#include "onboarding/shortcuts_dialog.h"
#include "onboarding/tutorial.h"
#include "onboarding/tutorial_illustrations.h"
#include "onboarding_support.h"
#include "settings/settings.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace onboarding_test;

namespace {

QPushButton* button(QWidget& window, const char* name) {
    // Looks the button up by its object name, which therefore has to stay the same in the window.
    // The result is null when no button has that name.
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

bool completed() {
    // Loads the settings again on each call, so a test sees what was saved and not what a window
    // holds in memory. A missing entry counts as not completed.
    return json_bool(load_settings(), "tutorial_completed", false);
}

QByteArray settings_bytes() {
    QFile file(SETTINGS_PATH());
    // The marker tells a missing file from an empty one when two states are compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void reset_completion() {
    // A missing file is no problem here, but a folder in its place is not removed.
    // a_failed_save_keeps_the_window_open() therefore has to clear away its own.
    QFile::remove(SETTINGS_PATH());
}

// Sends a key the way a person's press arrives: to the focus widget, or the window without one.
void press(TutorialWindow& window, Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    // A focus widget that belongs to another window is passed over, or the key would go to the
    // wrong place.
    if (!target || target->window() != &window) target = &window;
    QTest::keyClick(target, key);
}

bool settle(TutorialWindow& window) {
    // Keeps the event loop running while it waits, which the slide needs to move at all. Gives
    // false if the slide has not ended after 3 seconds.
    return QTest::qWaitFor([&] { return !window.animating(); }, 3000);
}

// A copy of what the navigation row shows at one moment. It does not follow the window, so nav()
// has to be called again after each step.
struct Nav {
    bool back, skip;
    QString next;
    int next_width, dots;
};

Nav nav(TutorialWindow& window) {
    auto* next = button(window, "next_button");
    return {button(window, "back_button")->isVisible(), button(window, "skip_button")->isVisible(),
            next->text(), next->width(), window.findChild<PageDots*>()->current()};
}

// The window sizes of an 800 x 600 and a 1366 x 728 work area, and the largest a window gets.
void add_window_sizes() {
    QTest::addColumn<QSize>("size");
    for (const QRect available :
         {QRect(0, 0, 800, 600), QRect(0, 0, 1366, 728), QRect(0, 0, 1920, 1040)}) {
        // Takes the sizes from the function the window uses, so the rows follow any change to it.
        // They are also named after the size, at present 416x480, 680x582 and 680x760.
        const QSize size = tutorial_geometry(available).size();
        QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())))
            << size;
    }
}

// Shows a window of `size` and hands each page in turn to `visit`, once it has slid in.
void visit_pages(QSize size, const std::function<void(TutorialWindow&, int)>& visit) {
    TutorialWindow window;
    // Replaces the size that the window took from the real screen, so that the larger sizes can be
    // tried on an 800 x 600 one.
    window.setFixedSize(size);
    window.show();
    QWidget* container = window.findChild<QWidget*>("page_container");
    // The first page gets its size from the container only once the layout has run. A failed check
    // in here leaves visit_pages() early, and the remaining pages are not visited.
    QVERIFY(QTest::qWaitFor([&] { return window.pages()[0]->size() == container->size(); }));
    for (int i = 0; i < NUM_PAGES; ++i) {
        if (i > 0) {
            // Moves on as a user would, since a page only gets its final place by sliding in.
            press(window, Qt::Key_Right);
            QVERIFY(settle(window));
        }
        QApplication::processEvents(); // the layouts of the page that arrived
        visit(window, i);
    }
}

QRect rect_in(const QWidget* widget, const QWidget* ancestor) {
    // The ancestor must really contain the widget, directly or through others, as mapTo()
    // requires.
    return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()};
}

// Whether `label` has the height its wrapped text asks for, and no word wider than the label.
bool label_fits(const QLabel* label) {
    // The height of 10000 is there so that only the width limits the text. Wrapping cannot break a
    // single long word, so such a word makes the needed rectangle wider than the label.
    const QRect needed =
        QFontMetrics(label->font(), label)
            .boundingRect(QRect(0, 0, label->width(), 10000),
                          int(label->alignment()) | Qt::TextWordWrap, label->text());
    return label->heightForWidth(label->width()) <= label->height() &&
           needed.width() <= label->width();
}

// What is wrong with how `page` shows its content; empty when everything is whole and apart.
QStringList misfits(TutorialPage* page, const QWidget* container) {
    // Collects every fault instead of stopping at the first, so that one run describes the whole
    // page.
    QStringList faults;
    if (!container->rect().contains(page->geometry())) faults << "page outside its container";
    const QScrollArea* scroll = page->scroll_area();
    const QWidget* viewport = scroll->viewport();
    const QWidget* content = scroll->widget();
    if (!page->rect().contains(rect_in(viewport, page))) faults << "viewport outside the page";
    if (content->width() > viewport->width()) faults << "content wider than the viewport";
    // Content taller than the viewport must be reachable by the scroll bar.
    const bool scrolls = content->height() > viewport->height();
    // The bar must be visible and its range must cover the hidden part. Content of 700 px in a
    // viewport of 400 needs a maximum of at least 300.
    if (scrolls &&
        (!scroll->verticalScrollBar()->isVisible() ||
         scroll->verticalScrollBar()->maximum() < content->height() - viewport->height()))
        faults << "content taller than the viewport cannot be scrolled to";

    // Picture, title and subtitle, to which all cards are added. These are the parts that must be
    // whole and must not overlap.
    QList<QWidget*> parts{page->findChild<PageIllustration*>(),
                          page->findChild<QLabel*>("page_title"),
                          page->findChild<QLabel*>("page_subtitle")};
    for (TutorialCard* card : page->findChildren<TutorialCard*>())
        parts << card;
    for (int i = 0; i < parts.size(); ++i) {
        const QWidget* part = parts[i];
        const QString name = QString::fromLatin1(part->metaObject()->className()) +
                             QLatin1Char(' ') + part->objectName();
        // Measured within the scrolled content, so the current scroll position makes no
        // difference.
        const QRect where = rect_in(part, content);
        if (part->height() <= 0 || !content->rect().contains(where))
            faults << name + " outside the page's content";
        // When the content scrolls, parts may lie below the visible page, so this is only asked of
        // pages that fit without scrolling.
        if (!scrolls && !page->rect().contains(rect_in(part, page)))
            faults << name + " outside the page";
        // Starting after i compares each pair once. Parts that merely touch do not intersect.
        for (int j = i + 1; j < parts.size(); ++j)
            if (where.intersects(rect_in(parts[j], content)))
                faults << name + " overlaps " + parts[j]->metaObject()->className();
        // Labels are measured from outside with label_fits(), while cards answer for their own
        // texts through texts_fit().
        if (const auto* label = qobject_cast<const QLabel*>(part); label && !label_fits(label))
            faults << name + " is cut: " + label->text();
        if (const auto* card = qobject_cast<const TutorialCard*>(part);
            card && !card->texts_fit(card->size(), card))
            faults << name + " has a text cut: " + card->description();
    }
    return faults;
}

} // namespace

// Most tests build their own window, act on it with keys or clicks, and then look at three things:
// the page shown, the dialog's result, and whether completion has reached the settings file. That
// file is the state shared between tests, so init() deletes it. The tests that go through
// show_tutorial() or the editor's menu need with_modal(), because those calls block until the
// window closes.
class TestTutorial : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so no test sees the
    // completion recorded by an earlier one.
    void init() { reset_completion(); }

    void geometry_of_the_examples() {
        // The height is four fifths of the work area: 480 of 600 and 582 of 728, rounded down. For
        // 1040 that would be 832, but the window stops at 680 x 760. The position shares out what
        // is left: (800 - 416) / 2 = 192 and (600 - 480) / 2 = 60.
        QCOMPARE(tutorial_geometry({0, 0, 800, 600}), QRect(192, 60, 416, 480));
        QCOMPARE(tutorial_geometry({0, 0, 1366, 728}), QRect(343, 73, 680, 582));
        QCOMPARE(tutorial_geometry({0, 0, 1920, 1040}), QRect(620, 140, 680, 760));
        // Centred in the work area, wherever it starts.
        QCOMPARE(tutorial_geometry({100, 40, 1366, 728}), QRect(443, 113, 680, 582));
        // Odd sizes round down: 0.8 * 601 = 480.8 becomes 480, and half of the remaining 385 px
        // becomes 192.
        QCOMPARE(tutorial_geometry({0, 0, 801, 601}), QRect(192, 60, 416, 480));

        // Confirms that the screen set up in main() is in use, since the window size and position
        // below depend on it.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 600));
        TutorialWindow window;
        QCOMPARE(window.size(), QSize(416, 480));
        // Equal limits mean that the user cannot resize the window.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(window.pos(), QPoint(192, 60));
        QCOMPARE(window.windowTitle(), QStringLiteral("Welcome to Kestrova"));
        QVERIFY(window.isModal());
    }

    void pages_and_their_cards() {
        TutorialWindow window;
        QCOMPARE(window.pages().size(), NUM_PAGES);
        const QStringList titles{"Welcome to Kestrova", "Three Ways to Capture",
                                 "Annotation Toolkit",  "Pro Tips",
                                 "Upload & Share",      "You're All Set!"};
        for (int i = 0; i < NUM_PAGES; ++i) {
            TutorialPage* page = window.pages()[i];
            QCOMPARE(page->page_id(), i);
            QCOMPARE(page->findChild<QLabel*>("page_title")->text(), titles[i]);
            QCOMPARE(page->findChild<PageIllustration*>()->page_id(), i);
            const int badges = page->findChildren<HotkeyBadge*>().size();
            const int cards = page->findChildren<FeatureCard*>().size();
            QCOMPARE(badges + cards, 3);
            // Only the page about capturing shows hotkeys. The other pages have three feature
            // cards instead.
            QCOMPARE(badges, i == 1 ? 3 : 0);
        }
        const auto badges = window.pages()[1]->findChildren<HotkeyBadge*>();
        QCOMPARE(badges[2]->keys(), QStringLiteral("Ctrl+Alt+7"));
        QCOMPARE(badges[2]->accent(), WARM_ORANGE);
        const auto cards = window.pages()[2]->findChildren<FeatureCard*>();
        QCOMPARE(cards[2]->icon_text(), QStringLiteral("\u25a3"));
        QCOMPARE(cards[2]->accent(), PINK);
        QCOMPARE(cards[1]->description(),
                 QStringLiteral("Pen (P), Highlighter (M), Text (T), Bold (Shift+T) \u2014 mark up "
                                "anything."));
    }

    void pages_are_placed_beside_the_container() {
        TutorialWindow window;
        window.show();
        QWidget* container = window.findChild<QWidget*>("page_container");
        // Waits, because the container gets its size from the layout after the window is shown.
        QTRY_COMPARE(window.pages()[0]->geometry(), container->rect());
        for (int i = 1; i < NUM_PAGES; ++i) {
            // The other pages wait hidden just right of the visible area, at the full size of the
            // container.
            QCOMPARE(window.pages()[i]->geometry(),
                     QRect(container->width(), 0, container->width(), container->height()));
            QVERIFY(!window.pages()[i]->isVisible());
        }
        QCOMPARE(window.findChild<PageDots*>()->width(), window.width() - 48);
    }

    void navigation_on_first_and_last_page() {
        TutorialWindow window;
        window.show();
        Nav n = nav(window);
        QVERIFY(!n.back && n.skip);
        QCOMPARE(n.next, QStringLiteral("Next"));
        QCOMPARE(n.next_width, 140);
        // The key must neither wrap round to the last page nor start a slide.
        press(window, Qt::Key_Left); // nothing before the first page
        QCOMPARE(window.current(), 0);
        QVERIFY(!window.animating());

        for (int i = 1; i < NUM_PAGES; ++i) {
            press(window, Qt::Key_Right);
            QVERIFY(settle(window));
        }
        QCOMPARE(window.current(), NUM_PAGES - 1);
        n = nav(window);
        QVERIFY(n.back && !n.skip);
        QCOMPARE(n.next, QStringLiteral("Get Started"));
        QCOMPARE(n.next_width, 160);
        QCOMPARE(n.dots, NUM_PAGES - 1);

        QTest::mouseClick(button(window, "back_button"), Qt::LeftButton);
        // Read before the slide has settled: buttons and texts change at once, and only the pages
        // take time.
        n = nav(window);
        QVERIFY(n.back && n.skip);
        QCOMPARE(n.next, QStringLiteral("Next"));
        QCOMPARE(n.next_width, 140);
        QVERIFY(settle(window));
        // Walking through the pages up to the last one does not count as completion.
        QVERIFY(!completed());
    }

    void clicks_during_a_slide_are_ignored() {
        TutorialWindow window;
        window.show();
        QTRY_VERIFY(window.pages()[0]->width() > 0);
        const int cw = window.findChild<QWidget*>("page_container")->width();
        auto* next = button(window, "next_button");
        // Started before the first click, so the time checked below is never shorter than the age
        // of the slide. If the machine is too slow for all three clicks to fall within one slide,
        // the test fails instead of proving nothing.
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(next, Qt::LeftButton);
        // Dots and buttons already show the new page while it is still sliding in.
        QCOMPARE(window.current(), 1);
        QCOMPARE(nav(window).dots, 1);
        QVERIFY(nav(window).back);
        QTest::qWait(100);
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::qWait(100);
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(clock.elapsed() < TUTORIAL_SLIDE_MS);
        QVERIFY(window.animating());
        // Taken in mid-slide, when the new page is partly in view and the old one has already
        // moved.
        const int x = window.pages()[1]->x();
        QVERIFY2(x > 0 && x < cw, qPrintable(QString::number(x))); // entering from the right
        QVERIFY(window.pages()[0]->x() < 0);                       // leaving to the left
        QVERIFY(settle(window));
        // Three clicks but one step: the two made during the slide were dropped, not saved for
        // later.
        QCOMPARE(window.current(), 1);
        QCOMPARE(window.pages()[1]->pos(), QPoint(0, 0));
        QVERIFY(!window.pages()[0]->isVisible());
        QVERIFY(!window.pages()[2]->isVisible());

        // Going back, the old page leaves to the right.
        press(window, Qt::Key_Left);
        QTest::qWait(120);
        // Page 1 moves off to the right while page 0 comes in from the left, so the signs are the
        // reverse of those for a step forward.
        QVERIFY(window.pages()[1]->x() > 0);
        QVERIFY(window.pages()[0]->x() < 0);
        QVERIFY(settle(window));
        QCOMPARE(window.current(), 0);
    }

    void page_keys_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Right") << int(Qt::Key_Right);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    // The buttons take no keyboard focus, so the page keys always reach the pages.
    void page_keys() {
        QFETCH(int, key);
        TutorialWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // A button with the focus would take Space for itself, and the key would never get to the
        // window.
        for (const char* name : {"skip_button", "back_button", "next_button"})
            QCOMPARE(button(window, name)->focusPolicy(), Qt::NoFocus);
        press(window, Qt::Key(key));
        QCOMPARE(window.current(), 1);
        QVERIFY(settle(window));
        // On the last page the same key finishes.
        for (int i = 2; i < NUM_PAGES; ++i) {
            press(window, Qt::Key_Right);
            QVERIFY(settle(window));
        }
        press(window, Qt::Key(key));
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(completed());
    }

    void escape_finishes_and_returns_true() {
        QVERIFY(should_show_tutorial());
        bool result = false;
        // Gives back the class name of the modal window it met, which is compared below.
        const QString seen = with_modal([&] { result = show_tutorial(); },
                                        [](QWidget* modal) {
                                            // Escape follows at once, without waiting for the
                                            // slide, and must finish the tutorial even away from
                                            // the first page.
                                            QTest::keyClick(modal, Qt::Key_Right);
                                            QTest::keyClick(modal, Qt::Key_Escape);
                                        });
        QCOMPARE(seen, QStringLiteral("TutorialWindow"));
        QVERIFY(result);
        QVERIFY(completed());
        QVERIFY(!should_show_tutorial());
    }

    void skip_finishes() {
        bool result = false;
        with_modal([&] { result = show_tutorial(); },
                   [](QWidget* modal) {
                       QTest::mouseClick(modal->findChild<QPushButton*>("skip_button"),
                                         Qt::LeftButton);
                   });
        QVERIFY(result);
        QVERIFY(completed());
    }

    void close_button_returns_false_and_writes_nothing() {
        SettingsRecord settings = load_settings();
        // Writes a file first, so the later comparison is made with real contents and not with the
        // marker for a missing file.
        save_settings(settings);
        const QByteArray before = settings_bytes();
        bool result = true;
        // Closing the window is the one way out that records nothing, so the tutorial will be
        // offered again.
        with_modal([&] { result = show_tutorial(); }, [](QWidget* modal) { modal->close(); });
        QVERIFY(!result);
        QCOMPARE(settings_bytes(), before);
        QVERIFY(!completed());
        QVERIFY(should_show_tutorial());
    }

    void get_started_on_the_last_page() {
        TutorialWindow window;
        window.show();
        auto* next = button(window, "next_button");
        for (int i = 1; i < NUM_PAGES; ++i) {
            QTest::mouseClick(next, Qt::LeftButton);
            QVERIFY(settle(window));
        }
        // Reaching the last page must not finish anything. That takes one more click on the same
        // button.
        QVERIFY(window.isVisible());
        QVERIFY(!completed());
        QTest::mouseClick(next, Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(completed());
    }

    void finishing_keeps_other_settings_written_meanwhile() {
        TutorialWindow window;
        window.show();
        // Changes the file while the window is open. Finishing has to load the settings afresh and
        // add its own entry, because saving a copy from when the window opened would undo this
        // change.
        SettingsRecord settings = load_settings();
        settings["save_dir"] = "/tmp/written-while-open";
        save_settings(settings);
        press(window, Qt::Key_Escape);
        QCOMPARE(json_string(load_settings(), "save_dir"), std::string("/tmp/written-while-open"));
        QVERIFY(completed());
    }

    void a_failed_save_keeps_the_window_open() {
        // A folder where the file should be: loading reads a fresh record, saving must fail.
        QVERIFY(QDir().mkpath(SETTINGS_PATH()));
        TutorialWindow window;
        window.show();
        press(window, Qt::Key_Escape);
        QVERIFY(window.isVisible());
        // No result has been set, as the window waits for another try.
        QCOMPARE(window.result(), 0);
        // The skip button must behave like Escape when saving fails.
        QTest::mouseClick(button(window, "skip_button"), Qt::LeftButton);
        QVERIFY(window.isVisible());

        // Once the folder is gone the same window can save, so the earlier failures have left it
        // usable. This also clears the path for the next test, as reset_completion() removes only
        // files.
        QVERIFY(QDir(SETTINGS_PATH()).removeRecursively());
        press(window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        QVERIFY(completed());
    }

    void editor_menu_opens_tutorial_and_shortcuts() {
        QPixmap picture(400, 300);
        picture.fill(Qt::darkGray);
        auto* editor = new EditorWindow(picture);
        editor->show();
        QWidget* parent = nullptr;
        // trigger() returns only after the window has closed, so the checks on it are made in the
        // second function while it is open.
        QString seen =
            with_modal([&] { editor->toolbar->findChild<QAction*>("menu_tutorial")->trigger(); },
                       [&](QWidget* modal) {
                           // Modal to the editor only.
                           if (modal->windowModality() == Qt::WindowModal)
                               parent = modal->parentWidget();
                           QTest::keyClick(modal, Qt::Key_Escape);
                       });
        QCOMPARE(seen, QStringLiteral("TutorialWindow"));
        QCOMPARE(parent, editor);
        // Opened from the menu, the tutorial records completion just as it does through
        // show_tutorial().
        QVERIFY(completed());

        seen =
            with_modal([&] { editor->toolbar->findChild<QAction*>("menu_shortcuts")->trigger(); },
                       [&](QWidget* modal) {
                           // Modal to the editor only.
                           if (modal->windowModality() == Qt::WindowModal)
                               parent = modal->parentWidget();
                           QTest::keyClick(modal, Qt::Key_Escape);
                       });
        QCOMPARE(seen, QStringLiteral("ShortcutsDialog"));
        QCOMPARE(parent, editor);
        editor->close();
    }

    void every_page_fits_data() { add_window_sizes(); }

    // At each window size every page shows its picture, title, subtitle and cards whole and
    // apart, scrolling what does not fit.
    void every_page_fits() {
        QFETCH(QSize, size);
        // The checks run inside this function, so a failure returns from it alone and the
        // remaining pages are still visited and reported.
        visit_pages(size, [](TutorialWindow& window, int i) {
            const QStringList faults =
                misfits(window.pages()[i], window.findChild<QWidget*>("page_container"));
            QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(i) +
                                                  faults.join(QStringLiteral("; "))));
        });
    }

    void screenshots_of_the_pages_data() { add_window_sizes(); }

    // Screenshots for people to look at, left in the build tree.
    void screenshots_of_the_pages() {
        QFETCH(QSize, size);
        visit_pages(size, [size](TutorialWindow& window, int i) {
            // Size and page number are both in the name, so no picture replaces another.
            const QString name = QStringLiteral("tutorial_%1x%2_page_%3.png")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(i);
            QVERIFY(window.grab().save(artifact_path(name)));
        });
    }
};

// The offscreen platform's own screen is 800 x 800; the window is checked on an 800 x 600 one.
int main(int argc, char** argv) {
    // Declared first and so destroyed last, which keeps the configuration file in place for as
    // long as the application exists.
    const QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("offscreen_800x600.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "work", "x": 0, "y": 0, "width": 800, "height": 600,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return 2;
    // Closing writes out what is still buffered. The platform plugin reads the file by name and
    // needs all of it.
    file.close();
    // Has to happen before the QApplication is created, because its constructor loads the platform
    // plugin. This is why the file has a main() of its own instead of QTEST_MAIN.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestTutorial test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_tutorial.moc"
