// Toasts on a real X server, where the window system decides who gets the focus.
#include "capture/xdotool.h"
#include "upload/notification.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

class TestNotificationX11 : public QObject {
    Q_OBJECT
private slots:
    void showing_a_toast_keeps_the_focus() {
        QWidget editor;
        auto* layout = new QVBoxLayout(&editor);
        auto* field = new QLineEdit(&editor);
        layout->addWidget(field);
        editor.show();
        editor.activateWindow();
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QTRY_COMPARE(QApplication::focusWidget(), field);

        QPointer<ToastNotification> toast = show_uploading();
        QVERIFY(QTest::qWaitForWindowExposed(toast.data()));
        QTest::qWait(400); // past the slide
        QCOMPARE(QApplication::activeWindow(), &editor);
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(!toast->isActiveWindow());
        // A window manager would give a freshly mapped window the focus unless its user time
        // says no interaction happened: 0.
        QByteArray user_time;
        QVERIFY(run_x11_tool("xprop", {"-id", QString::number(toast->winId()), "_NET_WM_USER_TIME"},
                             &user_time));
        QVERIFY2(user_time.trimmed().endsWith("= 0"), user_time.constData());
        // Real typing still reaches the editor's field.
        QVERIFY(xdotool({"type", "abc"}));
        QTRY_COMPARE(field->text(), QString("abc"));
        toast->close();
    }
};

QTEST_MAIN(TestNotificationX11)
#include "test_notification_x11.moc"
