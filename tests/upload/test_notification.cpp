/*
 * Checks the upload toasts through their public calls and child labels: wording, glyph and display
 * time for each outcome, link shortening, window shape, and the life of a toast from sliding in to
 * fading and deleting itself. Since a closed or expired toast deletes itself, cases follow it
 * through QPointer and poll with the QTRY macros, which run the event loop that timers, animations
 * and deferred deletion depend on. The cases work with real windows and real time, so one of them
 * takes over 14 seconds.
 */
#include "upload/notification.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

namespace {
// A missing label yields a marker text instead of a null dereference, so the comparison fails with
// the label's name in it, and an absent label can't pass for an empty one.
QString label_text(QWidget* toast, const char* name) {
    auto* label = toast->findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing %1>").arg(name);
}

// Appends whole units until the text is long enough, then cuts: ten digits with length 32 grow to
// 40 and are trimmed to 32. The length counts UTF-16 units, and the unit must not be empty or the
// loop would not end.
QString repeat_to(const QString& unit, int length) {
    QString out;
    while (out.size() < length)
        out += unit;
    return out.left(length);
}

// The resting place of a 340x80 toast with a 16 pixel margin. QRect::right() and bottom() are the
// last pixel inside, so an available area of 1920x1080 at the origin gives (1919 - 356, 1079 - 96)
// = (1563, 983).
QPoint target_position() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.right() - 340 - 16, area.bottom() - 80 - 16};
}
} // namespace

class TestNotification : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row, also a failed one, whose early return skips its own closing steps.
    // topLevelWidgets() returns a list of its own, so deleting a toast does not disturb the loop.
    void cleanup() {
        // No toast of one case may linger into the next.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<ToastNotification*>(widget)) delete widget;
    }

    void upload_toast_texts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("argument");
        // The type has to match the values streamed into the rows exactly, hence 0LL rather than
        // 0.
        QTest::addColumn<long long>("elapsed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<int>("duration");

        // The two links sit on either side of the limit: 8 + 41 = 49 characters stay whole, 18 +
        // 32 = 50 are shortened to 20 + 3 + 25 = 48.
        const QString url49 = "https://" + repeat_to("a", 41);
        const QString url50 = "https://x.example/" + repeat_to("0123456789", 32);
        const QString long_error = repeat_to("Connection refused by peer; ", 200);
        QTest::newRow("uploading") << "uploading"
                                   << "" << 0LL << "Uploading..."
                                   << "Sending screenshot to server"
                                   << "\u2191" << 15000;
        QTest::newRow("success, no time") << "success"
                                          << "https://k.example/a.png" << 0LL << "Uploaded"
                                          << "Link copied: https://k.example/a.png"
                                          << "\u2713" << 4000;
        QTest::newRow("success, 1234 ms") << "success"
                                          << "u" << 1234LL << "Uploaded (1234ms)"
                                          << "Link copied: u"
                                          << "\u2713" << 4000;
        QTest::newRow("49-character link whole") << "success" << url49 << 7LL << "Uploaded (7ms)"
                                                 << "Link copied: " + url49 << "\u2713" << 4000;
        QTest::newRow("50-character link shortened")
            << "success" << url50 << 0LL << "Uploaded"
            << "Link copied: " + url50.left(20) + "..." + url50.right(25) << "\u2713" << 4000;
        QTest::newRow("success without a link")
            << "success"
            << "" << 250LL << "Uploaded (250ms)"
            << "Uploaded \u2014 no link: set a URL prefix for this server"
            << "\u2713" << 4000;
        // The 200-character message is expected as its first 80 characters, with no ellipsis,
        // unlike a shortened link.
        QTest::newRow("error cut at 80") << "error" << long_error << 0LL << "Upload Failed"
                                         << long_error.left(80) << "\u2717" << 4000;
        QTest::newRow("empty error") << "error"
                                     << "" << 0LL << "Upload Failed"
                                     << ""
                                     << "\u2717" << 4000;
        QTest::newRow("markup shown as text") << "error"
                                              << "<b>HTTP 500</b>" << 0LL << "Upload Failed"
                                              << "<b>HTTP 500</b>"
                                              << "\u2717" << 4000;
    }
    void upload_toast_texts() {
        QFETCH(QString, kind);
        QFETCH(QString, argument);
        QFETCH(long long, elapsed);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, glyph);
        QFETCH(int, duration);
        // A kind other than the first two goes to the error toast. The elapsed time is used for
        // success only, where 0 leaves out the "(…ms)" part of the title.
        QPointer<ToastNotification> toast = kind == "uploading" ? show_uploading()
                                            : kind == "success"
                                                ? show_upload_success(argument, elapsed)
                                                : show_upload_error(argument);
        QVERIFY(toast);
        QVERIFY(toast->isVisible());
        QCOMPARE(label_text(toast, "toast_title"), title);
        QCOMPARE(label_text(toast, "toast_message"), message);
        QCOMPARE(label_text(toast, "toast_icon"), glyph);
        QCOMPARE(toast->duration_ms(), duration);
        // With Qt's default AutoText a server message such as <b>HTTP 500</b> would be rendered as
        // markup, so each label must be set to plain text.
        for (auto* label : toast->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        toast->close();
        // Deletion does not have to happen inside close(); polling lets the event loop carry it
        // out.
        QTRY_VERIFY(toast.isNull());
    }

    void url_shortening_counts_characters() {
        QCOMPARE(shorten_url(repeat_to("x", 49)).size(), 49);
        QCOMPARE(shorten_url(repeat_to("x", 50)).size(), 48);
        // Characters outside the basic plane stay whole and count as one each.
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        // An emoji takes two UTF-16 units, so 80 units are 40 emoji and the link has 18 + 40 = 58
        // characters. Shortening keeps the first 20 and the last 25, which is why the ending below
        // is 50 units long.
        const QString url = "https://e.example/" + repeat_to(emoji, 80);
        const QString shown = shorten_url(url);
        QCOMPARE(shown.toUcs4().size(), 48);
        QVERIFY(shown.endsWith(repeat_to(emoji, 50)));
        for (const QChar c : shown)
            QVERIFY(!c.isNull());
        // Half of a split surrogate pair would turn into U+FFFD in this conversion.
        QVERIFY(QString(shown).toUcs4().indexOf(0xfffd) < 0);
    }

    void card_shape_and_window() {
        // Can live on the stack because it is neither shown nor closed here, so nothing sets off
        // its self-deletion.
        ToastNotification toast("Title", "Message", "error", 60000);
        QCOMPARE(toast.size(), QSize(340, 80));
        QVERIFY(toast.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(toast.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(toast.windowType(), Qt::Tool);
        QVERIFY(toast.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(toast.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(toast.parent() == nullptr);
        QVERIFY(!toast.isVisible()); // built hidden
        QCOMPARE(toast.findChild<QLabel*>("toast_icon")->size(), QSize(32, 32));

        const QImage card = toast.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const qreal dpr = card.devicePixelRatio();
        QCOMPARE(card.pixelColor(0, 0).alpha(), 0); // outside the rounded corner
        // The grabbed image is in device pixels, so the logical point (170, 4), halfway across and
        // just below the top edge, is scaled: at a ratio of 2 it becomes (340, 8).
        const QColor body = card.pixelColor(int(170 * dpr), int(4 * dpr));
        QVERIFY2(qAbs(body.alpha() - 240) <= 2, qPrintable(QString::number(body.alpha())));
        QVERIFY(body.red() < 40);
    }

    void slides_up_into_the_corner() {
        auto* toast = new ToastNotification("T", "M", "success", 60000);
        QPointer<ToastNotification> guard(toast);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        toast->show_animated();
        QVERIFY(toast->isVisible());
        // Read before the event loop runs again, so the slide is still at its start, 10 pixels
        // below the available area.
        QCOMPARE(toast->pos(), QPoint(target_position().x(), area.bottom() + 10));
        QTRY_COMPARE(toast->pos(), target_position());
        QVERIFY(!toast->graphicsEffect()); // no fade before the display time
        delete toast;
    }

    void fades_out_and_deletes_itself() {
        auto* toast = new ToastNotification("T", "M", "uploading", 50);
        QPointer<ToastNotification> guard(toast);
        toast->show_animated();
        // The display time counts from the slide's start, so the fade may begin mid-slide.
        QTRY_VERIFY(guard.isNull() ||
                    qobject_cast<QGraphicsOpacityEffect*>(guard->graphicsEffect()));
        if (guard) {
            // The widget owns its effect, so this raw pointer is valid only while guard is set;
            // the check below therefore tests guard first.
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(guard->graphicsEffect());
            QTRY_VERIFY(guard.isNull() || effect->opacity() < 1.0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
    }

    void uploading_toast_goes_by_itself() {
        // No result ever arrives: the toast still leaves after its 15 s and the fade.
        QPointer<ToastNotification> toast = show_uploading();
        // One second short of the 15 s display time: the toast must still be there, with no fade
        // begun.
        QTest::qWait(14000);
        QVERIFY(toast);
        QVERIFY(!toast->graphicsEffect());
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 20000);
    }

    void a_click_closes_at_once_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
    }
    void a_click_closes_at_once() {
        QFETCH(int, button);
        QPointer<ToastNotification> toast = show_upload_success("https://k.example/x", 12);
        // Still sliding in.
        QTest::mousePress(toast.data(), Qt::MouseButton(button), {}, QPoint(100, 40));
        // The press may already have deleted the toast, so a null pointer counts as closed as
        // well.
        QVERIFY(!toast || !toast->isVisible());
        QVERIFY(!toast || !toast->graphicsEffect()); // closed without a fade
        QTRY_VERIFY(toast.isNull());
    }

    void timers_never_touch_a_gone_toast() {
        // Closed by the caller while sliding, and while fading: the pending timer and the
        // animations go with the toast (ASan reports any use after free).
        QPointer<ToastNotification> sliding = show_upload_error("x");
        sliding->close();
        // A display time of 20 ms brings the fade on quickly, so that close() can interrupt it.
        auto* fading = new ToastNotification("T", "M", "error", 20);
        QPointer<ToastNotification> fading_guard(fading);
        fading->show_animated();
        QTRY_VERIFY(fading_guard.isNull() || fading_guard->graphicsEffect());
        if (fading_guard) fading_guard->close();
        QTRY_VERIFY(sliding.isNull() && fading_guard.isNull());
        // Keeps the event loop running after both toasts are gone, so a leftover timer or
        // animation step would get its chance to fire.
        QTest::qWait(100);
    }
};

QTEST_MAIN(TestNotification)
#include "test_notification.moc"
