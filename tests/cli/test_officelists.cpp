#include "commandrun.h"
#include "servertest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

/// The folder of the lists real programs made, and of the exports expected from them.
QString dataPath(const QString &name)
{
    return qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/io/data/") + name;
}

Run run(const TestDatabase &tdb, const QStringList &arguments, QProcessEnvironment env = {})
{
    if (env.isEmpty())
        env = test::commandEnvironment(tdb);
    return test::runCommand(QStringLiteral(TOLVANE_EXECUTABLE), tdb, arguments, env);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/// @brief Lists shaped the way colleges send them, through the built program: each imports
/// exactly, as its export shows, with a notice for everything the import made of it, or is
/// refused naming its line and the fix.
class TestOfficeLists : public ServerTest
{
    Q_OBJECT
    QTemporaryDir m_dir;

    /// Imports @p file with @p options and checks the outcome: exported as @p expected (empty:
    /// refused, nothing written), and each of @p messages in the output.
    void importAndCompare(const TestDatabase &tdb, const QString &file, const QStringList &options, const QString &expected,
                          const QStringList &messages, const QProcessEnvironment &env = {})
    {
        const Run imported = run(tdb, QStringList{QStringLiteral("import"), file} + options, env);
        const QString output = imported.out + imported.err;
        for (const QString &message : messages)
            QVERIFY2(output.contains(message), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(message, output)));
        if (expected.isEmpty()) {
            QVERIFY2(imported.status == 1, qPrintable(output));
            QCOMPARE(tdb.rowCount(), 0);
            return;
        }
        QVERIFY2(imported.status == 0, qPrintable(output));
        const QString csv = m_dir.filePath(QStringLiteral("export.csv"));
        const Run exported = run(tdb, {QStringLiteral("export"), csv});
        QVERIFY2(exported.status == 0, qPrintable(exported.err));
        QCOMPARE(QString::fromUtf8(readAll(csv)), QString::fromUtf8(readAll(dataPath(expected))));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void importsExactlyOrRefuses_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected"); // the CSV its export must equal; empty: refused
        QTest::addColumn<QStringList>("messages");
        const auto sheet = [](const char *name) { return QStringList{QStringLiteral("--sheet"), QString::fromUtf8(name)}; };

        const QString merged = QStringLiteral("office-title-merged.expected.csv");
        const QStringList mergedNotices{"line 1, above the heading row, was skipped: \"2026年上半年全国大学英语四级考试报名汇总表\"",
                                        "line 2, above the heading row, was skipped", "College: 5 values taken from merged cells",
                                        "Major: 7 values taken from merged cells", "ExamTime: 9 values taken from merged cells"};
        QTest::newRow("title rows, merged cells") << "office-title-merged-openpyxl.xlsx" << QStringList() << merged << mergedNotices;
        QTest::newRow("title rows and merges as .xls, LibreOffice")
            << "office-title-merged-libreoffice.xls" << QStringList() << merged
            << mergedNotices + QStringList{"was read as Excel 97-2003 through LibreOffice"};
        QTest::newRow("numbered template, footers") << "office-template-openpyxl.xlsx" << QStringList()
                                                    << "office-template.expected.csv"
                                                    << QStringList{"52 rows held no field value and were skipped"};
        QTest::newRow("footer in a field column: a record")
            << "office-footer-in-field-openpyxl.xlsx" << QStringList() << QString()
            << QStringList{"line 3: Name \"制表人：张老师\" takes 14 bytes, the field holds 6"};

        const QString hidden = QStringLiteral("office-hidden-sheet.expected.csv");
        QTest::newRow("hidden sheets never read") << "office-hidden-sheet-openpyxl.xlsx" << QStringList() << hidden
                                                  << QStringList{"sheet 报名表"};
        QTest::newRow("hidden sheets, .xls") << "office-hidden-sheet-libreoffice.xls" << QStringList() << hidden
                                             << QStringList{"sheet 报名表"};
        QTest::newRow("--sheet naming a hidden sheet")
            << "office-hidden-sheet-openpyxl.xlsx" << sheet("字典") << QString()
            << QStringList{"sheet 字典 is hidden; unhide it or name a visible sheet (报名表)"};
        QTest::newRow("--sheet naming a very hidden sheet")
            << "office-hidden-sheet-openpyxl.xlsx" << sheet("旧名单") << QString() << QStringList{"sheet 旧名单 is hidden"};
        QTest::newRow("--sheet naming no sheet") << "office-hidden-sheet-openpyxl.xlsx" << sheet("名单") << QString()
                                                 << QStringList{"has no sheet \"名单\"; its visible sheets are: 报名表"};
        QTest::newRow("instructions sheet first") << "office-instructions-openpyxl.xlsx" << QStringList()
                                                  << "office-instructions.expected.csv" << QStringList{"sheet 报名表"};
        QTest::newRow("--sheet naming the instructions")
            << "office-instructions-openpyxl.xlsx" << sheet("填表说明") << QString()
            << QStringList{"line 1: unknown column \"填表说明\"", "Accepted headings: Name/姓名"};
        QTest::newRow("--sheet naming the data") << "office-instructions-openpyxl.xlsx" << sheet("报名表")
                                                 << "office-instructions.expected.csv" << QStringList{"sheet 报名表"};

        const QString formats = QStringLiteral("office-formats.expected.csv");
        QTest::newRow("number formats, year dates, _x000D_") << "office-formats-openpyxl.xlsx" << QStringList() << formats
                                                             << QStringList();
        // LibreOffice keeps the line feed of the college's line break and not its carriage return.
        QTest::newRow("formats as .xls, LibreOffice") << "office-formats-libreoffice.xls" << QStringList()
                                                      << "office-formats-libreoffice.expected.csv" << QStringList();
        QTest::newRow("formula without a value")
            << "office-formula-openpyxl.xlsx" << QStringList() << QString()
            << QStringList{"row 2, column C: a formula without a saved value; open the file in a spreadsheet program and save it again"};
        QTest::newRow("17 digits in a number cell")
            << "office-long-number-openpyxl.xlsx" << QStringList() << QString()
            << QStringList{"line 2: Phone \"1.234567890123457e+16\" is a number cell of more than 15 significant digits"};
        QTest::newRow("merge across two fields") << "office-merge-fields-openpyxl.xlsx" << QStringList() << QString()
                                                 << QStringList{"line 2: cells A2:B2 are merged over the fields Name, Sex; "
                                                                "unmerge them in the spreadsheet"};
        QTest::newRow("merge over the heading row")
            << "office-merge-heading-openpyxl.xlsx" << QStringList() << QString()
            << QStringList{"line 1: cells B1:B2 are merged over the heading row and the rows below it"};

        QTest::newRow("artefacts in numbers") << "office-artefacts.csv" << QStringList() << "office-artefacts.expected.csv"
                                              << QStringList{"IDCard: 1 =\"…\" wrapper, 1 leading apostrophe, 2 blanks and "
                                                             "1 zero-width space removed",
                                                             "ExamNumber: 1 tab removed", "Phone: 3 blanks removed",
                                                             "Name: 1 invisible format character removed"};
        QTest::newRow("heading with a zero-width space") << "office-invisible-heading.csv" << QStringList() << QString()
                                                         << QStringList{"line 1: unknown column \"姓名U+200B\""};
        QTest::newRow("heading behind a second byte-order mark")
            << "office-second-bom.csv" << QStringList() << QString() << QStringList{"line 1: unknown column \"U+FEFF姓名\""};

        const QString separators = QStringLiteral("office-separators.expected.csv");
        QTest::newRow("semicolons") << "office-semicolon.csv" << QStringList() << separators
                                    << QStringList{"cells separated by semicolons"};
        QTest::newRow("tabs, UTF-16") << "office-tab.csv" << QStringList() << separators
                                      << QStringList{"read as UTF-16", "cells separated by tabs"};
        QTest::newRow("sep= line") << "office-sep-line.csv" << QStringList() << separators
                                   << QStringList{"cells separated by semicolons, as its sep= line says"};
        QTest::newRow("--sheet with CSV") << "office-semicolon.csv" << sheet("报名表") << QString()
                                          << QStringList{"is CSV text, which has no sheets; leave out --sheet"};
        QTest::newRow("workbook with a password") << "office-password.xlsx" << QStringList() << QString()
                                                  << QStringList{"the workbook is protected by a password; save it without one"};
    }
    void importsExactlyOrRefuses()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        QFETCH(QStringList, messages);
        TOLVANE_SERVER_DATABASE(tdb);
        importAndCompare(tdb, dataPath(file), options, expected, messages);
    }

    void kindFromBytes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        const QString merged = QStringLiteral("office-title-merged.expected.csv");
        QTest::newRow("XLSX named .csv") << "office-title-merged-openpyxl.xlsx" << "list.csv" << merged
                                         << "is an XLSX workbook, not CSV text; it was read as a workbook";
        QTest::newRow("XLSX named .xls") << "office-title-merged-openpyxl.xlsx" << "list.xls" << merged
                                         << "is an XLSX workbook, not Excel 97-2003; it was read as XLSX";
        QTest::newRow(".xls named .xlsx") << "office-title-merged-libreoffice.xls" << "list.xlsx" << merged
                                          << "is an Excel 97-2003 workbook, not XLSX; it was read as Excel 97-2003";
        QTest::newRow("text named .xlsx") << "office-semicolon.csv" << "list.xlsx" << QString()
                                          << "is not a workbook (neither XLSX nor Excel 97-2003); if it is CSV text, name it .csv";
    }
    void kindFromBytes()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        TOLVANE_SERVER_DATABASE(tdb);
        const QString copy = m_dir.filePath(name);
        QFile::remove(copy);
        QVERIFY(QFile::copy(dataPath(file), copy));
        importAndCompare(tdb, copy, {}, expected, {message});
    }

    void converterMissing()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QProcessEnvironment env = test::commandEnvironment(tdb);
        env.insert(QStringLiteral("TOLVANE_OFFICE_CONVERTER"), QStringLiteral("no-such-office-converter"));
        importAndCompare(tdb, dataPath(QStringLiteral("office-title-merged-libreoffice.xls")), {}, QString(),
                         {QStringLiteral("soffice was not found: install libreoffice-calc-nogui (Debian), or save the file as .xlsx")},
                         env);
    }

    void converterBounded_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("hangs past its time") << QByteArray("#!/bin/sh\nexec sleep 60\n")
                                             << "LibreOffice took longer than 1 s; save the file as .xlsx";
        QTest::newRow("cannot read the file") << QByteArray("#!/bin/sh\necho 'Error: source file could not be loaded'\nexit 1\n")
                                              << "LibreOffice could not read it (Error: source file could not be loaded)";
        QTest::newRow("writes nothing") << QByteArray("#!/bin/sh\nexit 0\n") << "LibreOffice could not read it";
    }
    void converterBounded()
    {
        // The converter is a child with a time bound that is a setting, waited past for real.
        QFETCH(QByteArray, script);
        QFETCH(QString, message);
        TOLVANE_SERVER_DATABASE(tdb);
        const QString converter = m_dir.filePath(QStringLiteral("converter.sh"));
        QFile file(converter);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment env = test::commandEnvironment(tdb);
        env.insert(QStringLiteral("TOLVANE_OFFICE_CONVERTER"), converter);
        env.insert(QStringLiteral("TOLVANE_CONVERT_TIMEOUT"), QStringLiteral("1"));
        // A converter that was not stopped would end after 60 s with nothing written: another message.
        importAndCompare(tdb, dataPath(QStringLiteral("office-title-merged-libreoffice.xls")), {}, QString(), {message}, env);
    }

    void numberSentAgainWithAZeroWidthSpace()
    {
        // The table's numbers and the file's are compared after the same normalisation.
        TOLVANE_SERVER_DATABASE(tdb);
        const Run first = run(tdb, {QStringLiteral("import"), dataPath(QStringLiteral("office-artefacts.csv"))});
        QVERIFY2(first.status == 0, qPrintable(first.err));
        const QString again = m_dir.filePath(QStringLiteral("again.csv"));
        QFile file(again);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("姓名,身份证号\r\n王伟,1101051990\u200B03071239\r\n").toUtf8());
        file.close();
        const Run second = run(tdb, {QStringLiteral("import"), again});
        QCOMPARE(second.status, 1);
        QVERIFY2(second.err.contains(QStringLiteral("line 2: IDCard 110105199003071239 is already in the table")), qPrintable(second.err));
        QCOMPARE(tdb.rowCount(), 4);
    }
};

QTEST_MAIN(TestOfficeLists)
#include "test_officelists.moc"
