// The command line as parsed, before anything runs.
#include "app/command_line.h"

#include <QTest>

// Makes the enum known to the meta-type system, through which the table stores the command column
// and QFETCH reads it back.
Q_DECLARE_METATYPE(CommandLineRequest::Command)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this table with parses() by the _data suffix and runs that once per row. The
    // values of a row must follow the order and types of the columns, which are checked only at
    // run time. The arguments leave out the program name.
    void parses_data() {
        using C = CommandLineRequest::Command;
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<C>("command");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("error"); // a part of the error text for invalid lines
        const QStringList none;
        QTest::newRow("nothing") << none << C::start << "" << false << false << none << "";
        QTest::newRow("region") << QStringList{"region"} << C::region << "" << false << false
                                << none << "";
        QTest::newRow("full") << QStringList{"full"} << C::full << "" << false << false << none
                              << "";
        QTest::newRow("upload-region") << QStringList{"upload-region"} << C::upload_region << ""
                                       << false << false << none << "";
        QTest::newRow("full --path") << QStringList{"full", "--path", "out.png"} << C::full
                                     << "out.png" << false << false << none << "";
        // An option may stand before the command and take its value after an equals sign; the
        // space in the file name has to survive.
        QTest::newRow("path first") << QStringList{"--path=a b.jpg", "region"} << C::region
                                    << "a b.jpg" << false << false << none << "";
        QTest::newRow("clipboard") << QStringList{"region", "--clipboard"} << C::region << ""
                                   << true << false << none << "";
        QTest::newRow("upload") << QStringList{"full", "--upload"} << C::full << "" << false << true
                                << none << "";
        QTest::newRow("edit") << QStringList{"edit", "a.png", "b c.jpg"} << C::edit << "" << false
                              << false << QStringList{"a.png", "b c.jpg"} << "";
        // After the double dash each word is positional, so quit is a file to edit here and not a
        // command.
        QTest::newRow("edit a file named like a command")
            << QStringList{"edit", "--", "quit"} << C::edit << "" << false << false
            << QStringList{"quit"} << "";
        QTest::newRow("preferences")
            << QStringList{"preferences"} << C::preferences << "" << false << false << none << "";
        QTest::newRow("upload-settings") << QStringList{"upload-settings"} << C::upload_settings
                                         << "" << false << false << none << "";
        QTest::newRow("quit") << QStringList{"quit"} << C::quit << "" << false << false << none
                              << "";
        QTest::newRow("--help") << QStringList{"--help"} << C::help << "" << false << false << none
                                << "";
        // Help wins over the capture command that stands before it.
        QTest::newRow("-h after a command")
            << QStringList{"full", "-h"} << C::help << "" << false << false << none << "";
        QTest::newRow("--version")
            << QStringList{"--version"} << C::version << "" << false << false << none << "";
        QTest::newRow("unknown command") << QStringList{"bogus"} << C::invalid << "" << false
                                         << false << none << "Unknown command: bogus";
        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << C::invalid << "" << false << false << none << "bogus";
        // No error: without files, edit parses to the same request as an empty command line.
        QTest::newRow("edit without files")
            << QStringList{"edit"} << C::start << "" << false << false << none << "";
        // Output options go with region or full alone, and the error has to name these two. The
        // upload flag is expected to be false although the line sets it: a refused line leaves no
        // output in the request.
        QTest::newRow("output without capture") << QStringList{"quit", "--upload"} << C::invalid
                                                << "" << false << false << none << "region or full";
        // This command captures too, yet it takes no output option; the path comes back empty, not
        // as x.png.
        QTest::newRow("output on upload-region")
            << QStringList{"upload-region", "--path", "x.png"} << C::invalid << "" << false << false
            << none << "region or full";
        QTest::newRow("--path without value") << QStringList{"full", "--path"} << C::invalid << ""
                                              << false << false << none << "path";
        // Each of the two options is valid alone; together they are refused, and neither is left
        // set in the request.
        QTest::newRow("two outputs") << QStringList{"full", "--path", "x.png", "--clipboard"}
                                     << C::invalid << "" << false << false << none << "only one";
        // Unlike edit, region takes no further words.
        QTest::newRow("stray argument") << QStringList{"region", "extra"} << C::invalid << ""
                                        << false << false << none << "Unexpected argument: extra";
    }
    void parses() {
        QFETCH(QStringList, args);
        QFETCH(CommandLineRequest::Command, command);
        QFETCH(QString, path);
        QFETCH(bool, clipboard);
        QFETCH(bool, upload);
        QFETCH(QStringList, files);
        QFETCH(QString, error);
        // The parser takes the program name as its first element, as in argv, so the row "region"
        // is parsed as kestrova region.
        const CommandLineRequest request =
            parse_command_line(QStringList{QStringLiteral("kestrova")} + args);
        QCOMPARE(request.command, command);
        QCOMPARE(request.path, path);
        QCOMPARE(request.clipboard, clipboard);
        QCOMPARE(request.upload, upload);
        QCOMPARE(request.files, files);
        // Worked out from the expected columns instead of having its own: "full --path" is
        // one-shot through its path and "clipboard" through its flag, while plain "full" is not.
        // Refused lines expect all three unset, so they must not be one-shot either.
        QCOMPARE(request.is_one_shot(), !path.isEmpty() || clipboard || upload);
        // The error text is compared for refused lines only, and as a part, so the wording around
        // it may change. Such a request must also carry the usage text.
        if (command == CommandLineRequest::Command::invalid) {
            QVERIFY2(request.error.contains(error), qPrintable(request.error));
            QVERIFY(request.help_text.contains(QStringLiteral("Usage: kestrova")));
        }
        // Runs for both help rows, so -h after full has to list all the commands and output
        // options too, not just those of full.
        if (command == CommandLineRequest::Command::help)
            for (const char* word :
                 {"region", "full", "upload-region", "edit", "preferences", "upload-settings",
                  "quit", "--path", "--clipboard", "--upload"})
                QVERIFY2(request.help_text.contains(QLatin1String(word)), word);
    }
};

// No application object is created, so parse_command_line has to work without one.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
