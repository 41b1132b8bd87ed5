#include "commandrun.h"
#include "servertest.h"

#include "io/sheet.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

/// The folder of the spreadsheets real programs made, and of the exports expected from them.
QString dataPath(const QString &name)
{
    // The source folder is read from the environment at run time. If the variable is unset, the
    // path starts at /tests and no data file is found.
    return qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/io/data/") + name;
}

// Uses the standard environment for the database. A test that must change a variable calls
// test::runCommand itself, as refusedRowNamesItsLine does.
Run run(const TestDatabase &tdb, const QStringList &arguments)
{
    return test::runCommand(QStringLiteral(TOLVANE_EXECUTABLE), tdb, arguments, test::commandEnvironment(tdb));
}

// A file that cannot be opened gives empty bytes instead of failing here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Every row of a spreadsheet as its cells, without empty cells at a row's end.
QList<QStringList> sheetCells(const QString &path)
{
    QList<QStringList> rows;
    auto reader = io::openSheetReader(path);
    io::SheetRow row;
    while (reader->next(row)) {
        // Works on a copy, because the reader fills the same row again on each pass. Only blanks
        // at the end go: "a", "", "b", "" becomes "a", "", "b", so inner cells keep their columns.
        // A wholly blank row stays in the result as an empty list.
        QStringList cells = row.cells;
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        rows << cells;
    }
    return rows;
}

/// The text of one entry of a zip archive; empty when it cannot be read.
QByteArray zipEntry(const QString &archive, const char *entry)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return {};
    // Closes the archive on every return below without writing anything back to it.
    const auto closeZip = qScopeGuard([zip] { zip_discard(zip); });
    zip_stat_t stat;
    // The entry is opened only if its size could be read, since that size sets the buffer and the
    // length expected from the read.
    zip_file_t *file = zip_stat(zip, entry, 0, &stat) == 0 ? zip_fopen(zip, entry, 0) : nullptr;
    if (!file)
        return {};
    // The bytes start uninitialized, so they are returned only if the read filled them all; a
    // short or failed read gives an empty array.
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    return read == zip_int64_t(stat.size) ? bytes : QByteArray();
}

} // namespace

/// @brief Spreadsheets as real programs make them, through the built program: each imports
/// exactly, as its export shows, or is refused naming its line.
class TestImport : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:

    // Qt Test calls this before each test function and each data row, so without a temporary
    // directory they all fail here, not later on a bad path.
    void init() { QVERIFY(m_dir.isValid()); }

    void importsExactlyOrRefuses_data()
    {
        // Values in the rows below are streamed in the order of these columns. A row that gives
        // QString() as its message asks nothing of the output, as every text contains the empty
        // string.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected"); // the CSV its export must equal; empty: refused
        QTest::addColumn<QString>("message");  // a line of its output

        // One expected export serves three rows: the workbook and the CSV must give the same
        // records, with or without the encoding being named.
        const QString office = QStringLiteral("import-office.expected.csv");
        QTest::newRow("office headings and 序号, openpyxl") << "import-office-openpyxl.xlsx" << QStringList() << office
                                                             << "3 identity-card numbers were normalised";
        QTest::newRow("office headings, LibreOffice CSV") << "import-office-libreoffice.csv" << QStringList() << office
                                                          << "column \"序号\" holds running numbers; it was left out";
        QTest::newRow("office list read as UTF-8 when told") << "import-office-libreoffice.csv"
                                                             << QStringList{QStringLiteral("--encoding"), QStringLiteral("utf-8")}
                                                             << office << "read as UTF-8";
        // Shares its expected export with the "unknown column left out" row, so the two encodings
        // must lead to identical records.
        QTest::newRow("GB18030 CSV") << "import-gb18030.csv" << QStringList{QStringLiteral("--ignore-unknown")}
                                     << "import-unknown-column.expected.csv" << "read as GB18030";
        QTest::newRow("our CSV saved as XLSX by LibreOffice: IDs as numbers")
            << "import-ours-libreoffice.xlsx" << QStringList() << QString() << "line 2: IDCard";
        // The number form keeps 15 digits of an 18-digit ID: 110105199003071239 becomes
        // 1.10105199003071E+017, and the last three digits cannot be recovered. Refusal is the
        // only exact answer.
        QTest::newRow("our CSV saved back as CSV by LibreOffice: IDs in a number's form")
            << "import-ours-libreoffice.csv" << QStringList() << QString()
            << "line 2: IDCard \"1.10105199003071E+017\" is written as a number";
        QTest::newRow("IDs as number cells, openpyxl") << "import-ids-as-numbers-openpyxl.xlsx" << QStringList() << QString()
                                                       << "line 3: IDCard";
        // A numeric cell cannot hold leading zeros: 0024001002 comes back as 24001002, and the
        // number alone does not tell how many zeros were lost.
        QTest::newRow("exam numbers that lost their zeros") << "import-exam-numbers-openpyxl.xlsx" << QStringList()
                                                            << QString() << "line 3: ExamNumber \"24001002\" is a number cell";
        QTest::newRow("x and X: the same card") << "import-duplicate-x.csv" << QStringList() << QString()
                                                << "line 3: IDCard 11010519491231002X is also on line 2";
        QTest::newRow("trailing blank: the same card") << "import-duplicate-blank-openpyxl.xlsx" << QStringList()
                                                       << QString() << "line 3: IDCard 110105199003071239 is also on line 2";
        QTest::newRow("unknown column refused") << "import-unknown-column.csv" << QStringList() << QString()
                                                << "line 1: unknown column \"鞋码\"";
        QTest::newRow("unknown column left out") << "import-unknown-column.csv"
                                                 << QStringList{QStringLiteral("--ignore-unknown")}
                                                 << "import-unknown-column.expected.csv"
                                                 << "column \"鞋码\" names no field; it was left out";
        QTest::newRow("date cells in ExamTime") << "import-dates-openpyxl.xlsx" << QStringList()
                                                << "import-dates.expected.csv" << QString();
        QTest::newRow("NUL in a cell") << "import-nul.csv" << QStringList() << QString() << "line 3: ";
        QTest::newRow("apostrophe-protected formulas") << "import-apostrophe-openpyxl.xlsx" << QStringList()
                                                       << "import-apostrophe.expected.csv" << QString();
        // For this ID the first 17 digits give a weighted sum of 190, which is 3 modulo 11 and
        // calls for a final 9, so the 8 fails. By default that only warns and the row is still
        // imported.
        QTest::newRow("wrong check character: a warning") << "import-check-character.csv" << QStringList()
                                                          << "import-check-character.expected.csv"
                                                          << "line 2: warning: IDCard \"110105199003071238\" fails its check character";
        // The same file is now refused. The expected text has no "warning: " after the line
        // number, so the milder message would not satisfy it.
        QTest::newRow("wrong check character with --strict") << "import-check-character.csv"
                                                             << QStringList{QStringLiteral("--strict")} << QString()
                                                             << "line 2: IDCard \"110105199003071238\" fails its check character";
        QTest::newRow("damaged UTF-8") << "import-damaged-utf8.csv" << QStringList() << QString() << "line 3";
    }
    void importsExactlyOrRefuses()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        TOLVANE_SERVER_DATABASE(tdb);

        const Run imported = run(tdb, QStringList{QStringLiteral("import"), dataPath(file)} + options);
        // Both streams are joined because notes, warnings and errors are all looked up the same
        // way. The message is checked before the status, so a failure prints the full output.
        const QString output = imported.out + imported.err;
        QVERIFY2(output.contains(message), qPrintable(output));
        // A refusal must leave no rows behind, even when only one line of the file is bad.
        if (expected.isEmpty()) {
            QCOMPARE(imported.status, 1);
            QCOMPARE(tdb.rowCount(), 0);
            return;
        }
        QVERIFY2(imported.status == 0, qPrintable(output));

        // The export reads back what the import just stored, so this comparison covers the whole
        // round trip. The file name is fixed and reused by each accepted row.
        const QString csv = m_dir.filePath(QStringLiteral("export.csv"));
        const Run exported = run(tdb, {QStringLiteral("export"), csv});
        QVERIFY2(exported.status == 0, qPrintable(exported.err));
        QCOMPARE(QString::fromUtf8(readAll(csv)), QString::fromUtf8(readAll(dataPath(expected))));

        // A workbook carries the time it was written, so it is compared by its cells.
        const QString xlsx = m_dir.filePath(QStringLiteral("export.xlsx"));
        const Run workbook = run(tdb, {QStringLiteral("export"), xlsx});
        QVERIFY2(workbook.status == 0, qPrintable(workbook.err));
        // The expected CSV goes through the same sheet reader as the workbook, so one stored file
        // checks both export formats.
        QCOMPARE(sheetCells(xlsx), sheetCells(dataPath(expected)));
    }

    void refusedRowNamesItsLine_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("refusedLine"); // the line of the row the server refuses
        QTest::addColumn<bool>("throughOdbc");
        QTest::newRow("one group") << 5 << 4 << false;
        QTest::newRow("second group") << 1500 << 1201 << false;
        QTest::newRow("second group, through ODBC") << 1500 << 1201 << true;
        // Through PostgreSQL's own driver the groups go ahead of their answers: a refusal must
        // still name its line when later groups were already sent, and when it is read last.
        QTest::newRow("first group, later ones already sent") << 5000 << 4 << false;
        QTest::newRow("a middle group, others in flight") << 5000 << 3003 << false;
        QTest::newRow("last row, read at the end") << 5000 << 5001 << false;
    }
    void refusedRowNamesItsLine()
    {
        QFETCH(int, rows);
        QFETCH(int, refusedLine);
        QFETCH(bool, throughOdbc);
        TOLVANE_SERVER_DATABASE(tdb);
        if (throughOdbc && tdb.backend() == Backend::Sqlite)
            QSKIP("ODBC reaches the PostgreSQL server only");
        if (throughOdbc && qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        QByteArray text = "姓名\n";
        for (int line = 2; line <= rows + 1; ++line)
            text += line == refusedLine ? QByteArray("refuse\n") : "n" + QByteArray::number(line) + '\n';
        const QString file = m_dir.filePath(QStringLiteral("refused.csv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        if (tdb.backend() == Backend::Sqlite)
            tdb.exec(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON EnrollRecord WHEN NEW.Name = 'refuse' "
                                    "BEGIN SELECT RAISE(ABORT, 'insert refused'); END"));
        else
            tdb.exec(QStringLiteral("ALTER TABLE EnrollData ADD CONSTRAINT insert_refused CHECK (Name <> 'refuse')"));
        QProcessEnvironment env = test::commandEnvironment(tdb);
        if (throughOdbc)
            env.insert(QStringLiteral("TOLVANE_SERVER_KIND"), QStringLiteral("odbc"));

        // The server refuses one row: the whole file is refused, naming that row's line.
        const Run refused = test::runCommand(QStringLiteral(TOLVANE_EXECUTABLE), tdb, {QStringLiteral("import"), file}, env);
        QCOMPARE(refused.status, 1);
        // The server's reason may run over more lines than one.
        const QRegularExpression named(QStringLiteral("^tolvane import: line %1: [^\\n]*insert.refused").arg(refusedLine),
                                       QRegularExpression::MultilineOption);
        QVERIFY2(refused.err.contains(named), qPrintable(refused.err));
        QVERIFY2(refused.err.contains(QStringLiteral("; nothing was imported")), qPrintable(refused.err));
        QCOMPARE(tdb.rowCount(), 0);

        // Without the rule every row is written once, in the file's order.
        tdb.exec(tdb.backend() == Backend::Sqlite ? QStringLiteral("DROP TRIGGER refuse_insert")
                                                  : QStringLiteral("ALTER TABLE EnrollData DROP CONSTRAINT insert_refused"));
        const Run imported = test::runCommand(QStringLiteral(TOLVANE_EXECUTABLE), tdb, {QStringLiteral("import"), file}, env);
        QVERIFY2(imported.status == 0, qPrintable(imported.err));
        QCOMPARE(tdb.rowCount(), rows);
        QSqlQuery names(tdb.admin());
        QVERIFY(names.exec(QStringLiteral("SELECT Name FROM EnrollData ORDER BY Id")));
        int line = 1;
        while (names.next()) {
            ++line;
            QCOMPARE(names.value(0).toString(),
                     line == refusedLine ? QStringLiteral("refuse") : QStringLiteral("n%1").arg(line));
        }
        QCOMPARE(line, rows + 1);
    }

    void tooManyProblemsCounted()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QByteArray text = "姓名,考场\n";
        // Each record has one fault, a room that is not a number, so 150 records give 150
        // problems: 100 are listed and the other 50 only counted.
        for (int i = 0; i < 150; ++i)
            text += "王伟,x\n";
        const QString file = m_dir.filePath(QStringLiteral("many.csv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        const Run result = run(tdb, {QStringLiteral("import"), file});
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err.count(QRegularExpression(QStringLiteral("^line \\d+: "), QRegularExpression::MultilineOption)),
                 100);
        QVERIFY2(result.err.contains(QStringLiteral("\nand 50 more\n")), qPrintable(result.err));
        // The summary counts all faulty rows, not just those listed.
        QVERIFY(result.err.contains(QStringLiteral("150 of 150 rows have errors")));
        QCOMPARE(tdb.rowCount(), 0);
    }

    void refusalListsAcceptedHeadings()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const Run result = run(tdb, {QStringLiteral("import"), dataPath(QStringLiteral("import-unknown-column.csv"))});
        QCOMPARE(result.status, 1);
        // Each entry is matched as a whole, so both the accepted names of a field and their order
        // are fixed here. The last one checks that the option for unknown columns is offered too.
        for (const char *heading : {"IDCard/身份证号/身份证号码/证件号码", "ExamRoom/考场/考场号", "ExamChair/座位/座位号",
                                    "ExamNumber/准考证号", "ExamTime/考试时间", "Phone/电话/手机/手机号/联系电话",
                                    "College/学院/院系", "--ignore-unknown"})
            QVERIFY2(result.err.contains(QString::fromUtf8(heading)), heading);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("unknown encoding") << QStringList{QStringLiteral("--encoding"), QStringLiteral("latin1")};
        QTest::newRow("no rows") << QStringList{QStringLiteral("--max-rows"), QStringLiteral("0")};
        QTest::newRow("rows not a number") << QStringList{QStringLiteral("--max-rows"), QStringLiteral("many")};
    }
    void usageErrors()
    {
        QFETCH(QStringList, options);
        TOLVANE_SERVER_DATABASE(tdb);
        // This file would be refused with status 1 for its duplicate card. Status 2 therefore
        // shows that the option was rejected, not the contents.
        const QStringList arguments = QStringList{QStringLiteral("import"), dataPath(QStringLiteral("import-duplicate-x.csv"))}
            + options;
        QCOMPARE(run(tdb, arguments).status, 2);
        QCOMPARE(tdb.rowCount(), 0);
    }

    void workbookKeepsNumbersAsText()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        // The digit strings would suffer as numbers: the ID has more digits than a double holds
        // exactly, and the exam number would lose its zeros. The room is given as an integer for
        // contrast.
        tdb.insertRow({{"Name", "王伟"}, {"IDCard", "110105199003071239"}, {"ExamNumber", "0024001001"},
                       {"Phone", "13800138000"}, {"ExamRoom", 3}, {"College", "外国语学院外国语学院"}});
        const QString xlsx = m_dir.filePath(QStringLiteral("text.xlsx"));
        const Run result = run(tdb, {QStringLiteral("export"), xlsx});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // The raw XML is examined because cell formats, widths and frozen panes do not show in the
        // cells a sheet reader returns.
        const QByteArray sheet = zipEntry(xlsx, "xl/worksheets/sheet1.xml");
        const QByteArray styles = zipEntry(xlsx, "xl/styles.xml");
        QVERIFY(!sheet.isEmpty() && !styles.isEmpty());

        // The heading row is frozen and bold.
        QVERIFY2(sheet.contains("ySplit=\"1\"") && sheet.contains("state=\"frozen\""), sheet.constData());
        QVERIFY(styles.contains("<b/>"));
        // Each column has a width; the college's ten characters make its column wider than the sex's.
        const QRegularExpression column(QStringLiteral("<col min=\"(\\d+)\" max=\"\\d+\" width=\"([0-9.]+)\""));
        QHash<int, double> widths;
        // Widths are keyed by the first column of each entry. Neighbours merged into one entry
        // would leave fewer than 12 keys, so each column must have its own.
        for (const auto &match : column.globalMatch(QString::fromUtf8(sheet)))
            widths.insert(match.captured(1).toInt(), match.captured(2).toDouble());
        QCOMPARE(widths.size(), 12);
        QVERIFY(widths.value(4) > widths.value(2));

        // IDCard (C), Phone (G) and ExamNumber (J) cells carry the text format "@"; ExamRoom (H) is a number.
        const QString styleText = QString::fromUtf8(styles);
        // A workbook may declare the "@" format under its own number; if not, the built-in text
        // format, number 49, is expected.
        const auto textFormat = QRegularExpression(QStringLiteral("<numFmt numFmtId=\"(\\d+)\" formatCode=\"@\"")).match(styleText);
        const QString formatId = textFormat.hasMatch() ? textFormat.captured(1) : QStringLiteral("49");
        const QString cellFormats = QRegularExpression(QStringLiteral("<cellXfs[^>]*>(.*)</cellXfs>")).match(styleText).captured(1);
        // A cell's s attribute is a position in this list. The blank piece before the first "<xf "
        // is skipped, so that piece indexes equal style numbers.
        const QStringList formats = cellFormats.split(QStringLiteral("<xf "), Qt::SkipEmptyParts);
        qsizetype textStyle = -1;
        for (qsizetype i = 0; i < formats.size(); ++i) {
            // The closing quote in the prefix keeps 49 from matching a longer number such as 490.
            // If several styles use the format, the last one is taken.
            if (formats[i].startsWith(QStringLiteral("numFmtId=\"%1\"").arg(formatId)))
                textStyle = i;
        }
        // Rules out both -1, meaning not found, and 0, the default style that cells without an s
        // attribute use.
        QVERIFY2(textStyle > 0, styles.constData());
        for (const char *cell : {"C2", "G2", "J2"}) {
            const QString expected = QStringLiteral("<c r=\"%1\" s=\"%2\"").arg(QLatin1StringView(cell)).arg(textStyle);
            QVERIFY2(sheet.contains(expected.toUtf8()), cell);
        }
        // The exact text leaves no room for a style or type attribute, so the room must be a plain
        // number.
        QVERIFY(sheet.contains("<c r=\"H2\"><v>3</v></c>"));
    }

private:
    // Lives as long as the test object and is removed with its contents when that is destroyed, so
    // tests must not expect it to be empty.
    QTemporaryDir m_dir;
};

// Gives a main without a GUI application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestImport)
#include "test_import.moc"
