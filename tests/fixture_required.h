#pragma once
// What a test does when a piece it needs (a server, a tool, a display) is not there. Under CI a
// skip would hide a missing install step, so the test fails there; elsewhere it is skipped with a
// message that names what is missing and how to get it.

#include <QByteArray>
#include <QString>
#include <QTest>

#define KESTROVA_REQUIRE(available, what)                                                          \
    do {                                                                                           \
        if (!(available)) {                                                                        \
            const QByteArray missing_ = QString(what).toLocal8Bit();                               \
            if (qEnvironmentVariableIsSet("CI")) QFAIL(missing_.constData());                      \
            QSKIP(missing_.constData());                                                           \
        }                                                                                          \
    } while (false)
