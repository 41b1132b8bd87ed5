#include "io/csv.h"
#include "io/xlsx.h"
#include "core/error.h"

#include <QDir>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace tolvane::io;

namespace {

// Reads to the end, so an error anywhere in the sheet surfaces here as an exception and the rows
// gathered so far are lost. One SheetRow is reused for each call of next, and the list takes a
// copy of it.
QList<SheetRow> readAll(SheetReader &reader)
{
    QList<SheetRow> rows;
    SheetRow row;
    while (reader.next(row))
        rows << row;
    return rows;
}

// The return type must be void, because QVERIFY leaves with a plain return. It leaves only this
// helper: the test is marked failed, but its caller runs on. The file is closed when the function
// ends, before a reader opens it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// A fixture of tests/io/data.
QString fixture(const char *name)
{
    // The test runner has to set TOLVANE_SOURCE_DIR; without it the path is relative to the
    // working directory.
    return QDir(qEnvironmentVariable("TOLVANE_SOURCE_DIR")).filePath(QStringLiteral("tests/io/data/") + QLatin1String(name));
}

/// The rows of @p path read with @p options, or the text of the refusal.
QString readOrRefusal(const QString &path, const ReadOptions &options, QList<SheetRow> &rows, QString *encoding = nullptr)
{
    // Opening is inside the try as well, since a file can be refused before its first row. The
    // rows are assigned only after a complete read, so on a refusal the caller's list and encoding
    // keep their earlier values. Exceptions other than tolvane::Error pass through.
    try {
        auto reader = openSheetReader(path, options);
        rows = readAll(*reader);
        // Asked only after the last row, and only when the caller wants it.
        if (encoding)
            *encoding = reader->encodingName();
        return {};
    } catch (const tolvane::Error &e) {
        return e.message();
    }
}

/// @p count decimal digits that deflate hardly compresses.
QByteArray digits(qsizetype count)
{
    QByteArray bytes;
    // The fixed seed and the wrapping 32-bit arithmetic give the same digits on each run. Ten
    // equally likely digits carry about 3.3 bits per byte, so deflate gains little more than a
    // factor of two. That keeps a large cell well below the limit of 100 times the compressed
    // size, and the limit under test is the one that trips.
    quint32 state = 12345;
    for (qsizetype i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += char('0' + (state >> 16) % 10);
    }
    return bytes;
}

const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

/// Writes a workbook of one sheet, @p sheetData inside its sheetData element, with @p extra entries.
void writeWorkbook(const QString &path, const QByteArray &sheetData, const QList<QPair<QByteArray, QByteArray>> &extra = {})
{
    // No workbook.xml and no relationships are written, so the tests using this rely on the reader
    // finding xl/worksheets/sheet1.xml by its usual name. The sheet data goes in as it is, which
    // lets a case pass broken or unclosed XML.
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(archive);
    // This copy owns the bytes until the function returns. The 0 passed to zip_source_buffer tells
    // libzip not to free them, so the list must not change or go away before zip_close.
    QList<QPair<QByteArray, QByteArray>> entries = extra;
    entries.prepend({"xl/worksheets/sheet1.xml", QByteArray("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + sheetData + "</sheetData></worksheet>"});
    // libzip reads the buffers when the archive closes.
    for (const auto &[name, bytes] : std::as_const(entries)) {
        zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        QVERIFY(zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE) >= 0);
    }
    // The archive is written only now, so a failure to write it shows here and not in the calls
    // above.
    QCOMPARE(zip_close(archive), 0);
}

} // namespace

Q_DECLARE_METATYPE(TextEncoding)

/// @brief Reading and writing CSV and XLSX sheets: quoting, encodings, line numbers, shared strings.
class TestSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void csvRead_data()
    {
        // The lines column holds the line on which each record starts, counted from 1, which is
        // not the record's index.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qint64>>("lines");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("plain, LF") << QByteArray("a,b\n1,2\n") << QList<qint64>{1, 2}
                                   << QList<QStringList>{{"a", "b"}, {"1", "2"}};
        QTest::newRow("CRLF, no last line end") << QByteArray("a,b\r\n1,2") << QList<qint64>{1, 2}
                                                << QList<QStringList>{{"a", "b"}, {"1", "2"}};
        // Inside quotes a comma belongs to the cell and two quotes stand for one, so "say ""hi"""
        // reads as say "hi".
        QTest::newRow("quotes, comma, doubled quote") << QByteArray("\"x,y\",\"say \"\"hi\"\"\"\n")
                                                      << QList<qint64>{1} << QList<QStringList>{{"x,y", "say \"hi\""}};
        // The record after a quoted line break starts on line 3, after a blank line on line 5.
        QTest::newRow("line break inside quotes") << QByteArray("\"one\r\ntwo\",b\n3,4\n\n5,6\n")
                                                  << QList<qint64>{1, 3, 5}
                                                  << QList<QStringList>{{"one\r\ntwo", "b"}, {"3", "4"}, {"5", "6"}};
        // Two commas make three empty cells, and the row is kept. A blank line, as in the case
        // above, gives no row at all.
        QTest::newRow("empty cells") << QByteArray(",,\n") << QList<qint64>{1} << QList<QStringList>{{"", "", ""}};
        // The mark must not end up in the first heading, where it would be invisible but make the
        // name unequal to 姓名.
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF姓名\n张三\n") << QList<qint64>{1, 2}
                                         << QList<QStringList>{{"姓名"}, {"张三"}};
        // 𠀀 lies beyond U+FFFF: it takes four bytes in GB18030 and two QChars in the result, so
        // both long forms are covered. QStringEncoder knows this name only where Qt's converters
        // include it, as in builds with ICU.
        QTest::newRow("GB18030") << QByteArray(QStringEncoder("GB18030").encode(QStringLiteral("姓名,学院\n张三,𠀀\n")))
                                 << QList<qint64>{1, 2} << QList<QStringList>{{"姓名", "学院"}, {"张三", "𠀀"}};
        // One leading apostrophe is dropped only if a formula sign follows it, directly or after
        // another apostrophe. So '=1+2 becomes =1+2 and ''-x becomes '-x, while 'abc keeps its
        // apostrophe because it was never a protected formula.
        QTest::newRow("protected formula") << QByteArray("'=1+2,'+86,'abc,''-x\n") << QList<qint64>{1}
                                           << QList<QStringList>{{"=1+2", "+86", "'abc", "'-x"}};
    }
    void csvRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qint64>, lines);
        QFETCH(QList<QStringList>, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.csv"));
        writeFile(path, bytes);
        CsvReader reader(path);
        const QList<SheetRow> read = readAll(reader);
        // QCOMPARE returns on a mismatch, so the loop below cannot index past the shorter list.
        QCOMPARE(read.size(), rows.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].line, lines[i]);
            QCOMPARE(read[i].cells, rows[i]);
        }
    }

    void csvRoundTrip()
    {
        // The first three texts begin with a formula sign, or with an apostrophe before one, and
        // need protection. The fourth needs quoting for its comma, quotes and line break. The null
        // QVariant must come back as an empty cell, and the number as its digits.
        const QVariantList cells{QStringLiteral("=SUM(A1)"), QStringLiteral("-"), QStringLiteral("'@x"),
                                 QStringLiteral("a,\"b\"\nc"), QVariant(), qlonglong(-7), QStringLiteral("王")};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        {
            // The inner scope destroys the writer before the file is read, and finish has to come
            // first for the output to count.
            CsvWriter writer(path);
            writer.writeRow(cells);
            writer.finish();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Reading back cannot show whether the protection was written, since the reader strips it
        // again. The raw bytes are therefore checked for the UTF-8 mark and the added apostrophes:
        // '@x is stored as ''@x.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF'=SUM(A1),'-,''@x,"));
        CsvReader reader(path);
        const QList<SheetRow> read = readAll(reader);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0].cells, (QStringList{"=SUM(A1)", "-", "'@x", "a,\"b\"\nc", "", "-7", "王"}));
    }

    void unfinishedWriterLeavesTarget()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("keep.xlsx"));
        writeFile(path, "old");
        {
            // Left without finish on purpose: destroying the writer must drop the new row and
            // leave the old bytes in place.
            XlsxWriter writer(path);
            writer.writeRow({QStringLiteral("new")});
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
        // Hidden files are listed too, so a temporary file left behind under a dotted name would
        // raise the count above 1.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void xlsxSharedStrings()
    {
        // A workbook as spreadsheet programs write it: shared strings (one rich, one with a
        // phonetic run), a sheet that is not named sheet1, gaps between cells and rows, numbers.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.xlsx"));
        int code = 0;
        zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(archive);
        // Returns the heap copy so that the caller can own it. The copy has to live until
        // zip_close, longer than this call and longer than the literal converted for it.
        const auto add = [archive](const char *name, const QByteArray &text) {
            auto *copy = new QByteArray(text); // libzip reads the buffer when the archive closes
            zip_source_t *source = zip_source_buffer(archive, copy->constData(), zip_uint64_t(copy->size()), 0);
            zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
            return copy;
        };
        std::vector<std::unique_ptr<QByteArray>> buffers;
        // The first sheet in workbook order is rId7, although rId8 stands first in the
        // relationships and points to the usual name sheet1.xml. A reader that guesses the name,
        // or takes the first relationship, gets the text "wrong sheet". One target is absolute and
        // the others are relative to xl/, so both forms must resolve.
        buffers.emplace_back(add("xl/workbook.xml",
                                 "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"名单\" sheetId=\"1\" r:id=\"rId7\"/><sheet name=\"b\" sheetId=\"2\" r:id=\"rId8\"/></sheets></workbook>"));
        buffers.emplace_back(add("xl/_rels/workbook.xml.rels",
                                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/list.xml\"/><Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"strings.xml\"/></Relationships>"));
        // Index 1 is split into two runs that must join to 张三. Index 2 carries a phonetic run
        // whose text, lisi, must not be added to 李四.
        buffers.emplace_back(add("xl/strings.xml",
                                 "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>姓名</t></si><si><r><t>张</t></r><r><t>三</t></r></si><si><t>李四</t><rPh><t>lisi</t></rPh></si></sst>"));
        buffers.emplace_back(add("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>wrong sheet</t></is></c></row></sheetData></worksheet>"));
        buffers.emplace_back(add("xl/worksheets/list.xml",
                                 "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>ExamRoom</t></is></c></row><row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"C3\"><v>3.0</v></c></row><row r=\"4\"><c r=\"A4\" t=\"s\"><v>2</v></c><c r=\"B4\"><v>13800000000</v></c><c r=\"C4\"><v>1.1010519491231E+17</v></c></row></sheetData></worksheet>"));
        QCOMPARE(zip_close(archive), 0);

        XlsxReader reader(path);
        const QList<SheetRow> rows = readAll(reader);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].line, 1);
        QCOMPARE(rows[0].cells, (QStringList{"姓名", "", "ExamRoom"}));
        QCOMPARE(rows[1].line, 3);
        // 3.0 is shown as 3, so the text of a whole number does not depend on how the program
        // stored it.
        QCOMPARE(rows[1].cells, (QStringList{"张三", "", "3"}));
        // A number past 15 digits is kept as the file has it, so a mangled card number shows.
        QCOMPARE(rows[2].cells, (QStringList{"李四", "13800000000", "1.1010519491231E+17"}));
    }

    void csvDecoded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("forced");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QList<QStringList>>("rows");
        const QString text = QStringLiteral("姓名,考场\r\n王伟,𠀀\r\n");
        const QList<QStringList> rows{{"姓名", "考场"}, {"王伟", "𠀀"}};
        // Both byte orders are built by hand, with the mark first, so that sliced(2) below gives
        // the same text without it. Each QChar is one 16-bit unit, and 𠀀 contributes two of them.
        QByteArray le("\xFF\xFE");
        QByteArray be("\xFE\xFF");
        for (const QChar c : text) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8);
            be += char(c.unicode() & 0xFF);
        }
        const auto A = TextEncoding::Auto;
        QTest::newRow("UTF-8") << text.toUtf8() << A << "UTF-8" << rows;
        QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + text.toUtf8() << A << "UTF-8" << rows;
        QTest::newRow("UTF-16LE mark") << le << A << "UTF-16" << rows;
        QTest::newRow("UTF-16BE mark") << be << A << "UTF-16" << rows;
        // Without a mark the zero bytes have to decide. The six commas and line-end characters
        // have a zero high byte, but DC00, the second unit of 𠀀, has a zero low byte. One zero on
        // the other side must therefore not tip the order.
        QTest::newRow("UTF-16LE without mark") << le.sliced(2) << A << "UTF-16" << rows;
        QTest::newRow("UTF-16BE without mark") << be.sliced(2) << A << "UTF-16" << rows;
        QTest::newRow("GB18030") << QByteArray(QStringEncoder("GB18030").encode(text)) << A << "GB18030" << rows;
        QTest::newRow("forced GB18030") << QByteArray(QStringEncoder("GB18030").encode(text)) << TextEncoding::Gb18030 << "GB18030" << rows;
        // The office said GB18030: UTF-8 bytes that are valid GB18030 read as the office asked.
        QTest::newRow("forced GB18030 on UTF-8 text") << QByteArray("a\n\xE7\x8E\x8B\xE4\xBC\x9F\n") << TextEncoding::Gb18030
                                                      << "GB18030" << QList<QStringList>{{"a"}, {"鐜嬩紵"}};
    }
    void csvDecoded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, forced);
        QFETCH(QString, encoding);
        QFETCH(QList<QStringList>, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.csv"));
        writeFile(path, bytes);
        ReadOptions options;
        options.encoding = forced;
        QList<SheetRow> read;
        QString name;
        // The outcome is compared with an empty string first, so an unexpected refusal prints its
        // own text instead of a mere difference in row counts.
        QCOMPARE(readOrRefusal(path, options, read, &name), QString());
        QCOMPARE(name, encoding);
        QCOMPARE(read.size(), rows.size());
        for (qsizetype i = 0; i < read.size(); ++i)
            QCOMPARE(read[i].cells, rows[i]);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<qint64>("maxRows");
        QTest::addColumn<QString>("refusal"); // what follows the file's name
        QTest::newRow("damaged UTF-8") << QByteArray("Name\n王伟张三李四\n\xCD\xF5\n") << "csv" << qint64(200000)
                                       << ", line 3: byte 25 (0xCD) is not valid UTF-8 in a file that is otherwise UTF-8: the file is damaged; save it again as UTF-8";
        QTest::newRow("cell over 4 KiB") << QByteArray("Name\n" + QByteArray(4097, 'a') + "\n") << "csv" << qint64(200000)
                                         << ", line 2: a cell over 4 KiB, the limit for one cell";
        QTest::newRow("cell of 4 KiB in Chinese") << QByteArray("Name\n" + QString(1366, QChar(0x738B)).toUtf8() + "\n") << "csv"
                                                  << qint64(200000) << ", line 2: a cell over 4 KiB, the limit for one cell";
        QTest::newRow("quoted lines over 64 KiB") << QByteArray("Name\n" + QByteArray("\"" + QByteArray(2000, 'a') + "\n" + QByteArray(2000, 'a') + "\",").repeated(20) + "\n")
                                                  << "csv" << qint64(200000) << ", line 2: a line over 64 KiB, the limit for one line";
        QTest::newRow("unterminated quote") << QByteArray("Name\n\"" + QByteArray(60000, 'a').replace(1000, 1, "\n").repeated(3))
                                            << "csv" << qint64(200000) << ", line 2: a line over 64 KiB, the limit for one line";
        QTest::newRow("rows over the bound") << QByteArray("Name\na\nb\nc\n") << "csv" << qint64(2)
                                             << ", line 4: more than 2 rows, the limit for one file (--max-rows raises it)";
        // Rows that hold nothing (styled, or only listed) are not counted.
        const QByteArray cell = "<c t=\"inlineStr\"><is><t>x</t></is></c>";
        QTest::newRow("rows over the bound, XLSX") << QByteArray("<row r=\"1\">" + cell + "</row><row r=\"2\"/><row r=\"3\">" + cell
                                                                 + "</row><row r=\"4\">" + cell + "</row><row r=\"5\" s=\"1\"><c s=\"1\"/></row><row r=\"6\">" + cell + "</row>")
                                                   << "xlsx" << qint64(2) << ", row 6: more than 2 rows, the limit for one file (--max-rows raises it)";
        QTest::newRow("XLSX cell over 4 KiB") << QByteArray("<row r=\"1\"/><row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>" + QByteArray(4097, 'a') + "</t></is></c></row>")
                                              << "xlsx" << qint64(200000) << ", row 2, column B: a cell over 4 KiB, the limit for one cell";
        QTest::newRow("XLSX huge cell") << QByteArray("<row r=\"7\"><c><v>" + digits(300000) + "</v></c></row>")
                                        << "xlsx" << qint64(200000) << ", row 7, column A: a cell over 4 KiB, the limit for one cell";
        QTest::newRow("XLSX huge tag") << QByteArray("<row r=\"7\"><c r=\"A7\" x=\"" + digits(300000) + "\"/></row>")
                                       << "xlsx" << qint64(200000) << ", row 7: an XML item over 64 KiB, the limit for one item";
        QTest::newRow("XLSX nested deeper than 64") << QByteArray("<row r=\"3\"><c><v>" + QByteArray("<x>").repeated(70) + "</v></c></row>")
                                                    << "xlsx" << qint64(200000) << ", row 3, column A: XML nested deeper than 64, the limit for a workbook";
        QTest::newRow("XLSX error cell") << QByteArray("<row r=\"2\"><c r=\"C2\" t=\"e\"><v>#DIV/0!</v></c></row>") << "xlsx" << qint64(200000)
                                         << ", row 2, column C: the error value #DIV/0! in a cell; correct it in the spreadsheet";
        QTest::newRow("XLSX value echoed cut and clean") << QByteArray("<row r=\"2\"><c t=\"e\"><v>#REF!\t\n" + QByteArray(50, 'x') + "</v></c></row>")
                                                         << "xlsx" << qint64(200000)
                                                         << ", row 2, column A: the error value #REF!\\x09\\x0A" + QString(33, u'x') + "\u2026 in a cell; correct it in the spreadsheet";
        QTest::newRow("XLSX not a number") << QByteArray("<row r=\"2\"><c><v>1,5</v></c></row>") << "xlsx" << qint64(200000)
                                           << ", row 2, column A: a number cell holding \"1,5\", which is no number";
        QTest::newRow("XLSX missing shared string") << QByteArray("<row r=\"2\"><c t=\"s\"><v>0</v></c></row>") << "xlsx" << qint64(200000)
                                                    << ", row 2, column A: a shared string that does not exist";
        QTest::newRow("XLSX ratio bomb") << QByteArray("<row r=\"1\">" + QByteArray("<x/>").repeated(3'000'000) + "</row>") << "xlsx" << qint64(200000)
                                         << ": the entry xl/worksheets/sheet1.xml inflates past 100 times its compressed size, the limit for one entry";
    }
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        QFETCH(qint64, maxRows);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.") + extension);
        if (extension == u"csv")
            writeFile(path, bytes);
        else
            writeWorkbook(path, bytes);
        ReadOptions options;
        options.maxRows = maxRows;
        QList<SheetRow> rows;
        QCOMPARE(readOrRefusal(path, options, rows), path + refusal);
    }

    void xlsxFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<QList<CellKind>>>("kinds");
        const auto T = CellKind::Text;
        const auto N = CellKind::Number;
        const auto D = CellKind::Date;
        const auto L = CellKind::LongNumber;
        const QStringList heading{"Name", "IDCard", "ExamNumber", "ExamTime", "Note"};
        const QList<CellKind> texts(5, T);
        // The two openpyxl files differ only in their date system: the same dates, but for the
        // last row's raw serial number, which each system reads as its own day.
        const auto openpyxlRows = [&heading](const char *rawSerialDay) {
            return QList<QStringList>{heading,
                                      {"王伟", "1.101052003010112e+17", "0024001001", "2024-06-15 09:00", "=1+2"},
                                      {"李四", "11010519491231002X", "24001001", "2024-06-15", "TRUE"},
                                      {"张三", "3.5", "x", "2024-06-15 14:20:30", "-"},
                                      {"赵六", "", "", "09:30"},
                                      {"钱七", "", "", rawSerialDay, "45,458天"}};
        };
        const QList<QList<CellKind>> openpyxlKinds{texts, {T, L, T, D, T}, {T, T, N, D, T}, {T, N, T, D, T}, {T, T, T, D}, {T, T, T, D, N}};
        QTest::newRow("openpyxl") << fixture("reader-kinds-openpyxl.xlsx") << openpyxlRows("2024-06-15 09:00") << openpyxlKinds;
        QTest::newRow("openpyxl, 1904 dates") << fixture("reader-kinds-1904-openpyxl.xlsx") << openpyxlRows("2028-06-16 09:00")
                                              << openpyxlKinds;
        QTest::newRow("LibreOffice from a CSV") << fixture("reader-libreoffice-from-csv.xlsx")
                                                << QList<QStringList>{heading,
                                                                      {"王伟", "1.10105200301011E+017", "24001001", "2024-06-15 09:00", "3"},
                                                                      {"李四", "11010519491231002X", "24001002", "2024-06-15", "abc"}}
                                                << QList<QList<CellKind>>{texts, {T, L, N, D, N}, {T, T, N, D, T}};
    }
    void xlsxFixtures()
    {
        QFETCH(QString, file);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<QList<CellKind>>, kinds);
        QList<SheetRow> read;
        QCOMPARE(readOrRefusal(file, {}, read), QString());
        QCOMPARE(read.size(), rows.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].cells, rows[i]);
            QCOMPARE(read[i].kinds, kinds[i]);
        }
    }

    void xlsxCells_data()
    {
        QTest::addColumn<QByteArray>("cells");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<CellKind>>("kinds");
        const auto T = CellKind::Text;
        QTest::newRow("entities and character references") << QByteArray("<c t=\"inlineStr\"><is><t>a&amp;b&lt;&#x738B;</t></is></c>")
                                                           << QStringList{"a&b<王"} << QList<CellKind>{T};
        QTest::newRow("CDATA") << QByteArray("<c t=\"inlineStr\"><is><t><![CDATA[<x>]]></t></is></c>") << QStringList{"<x>"}
                               << QList<CellKind>{T};
        // The space before 伟 belongs to the text and must survive the joining of the two runs.
        QTest::newRow("rich inline text") << QByteArray("<c t=\"inlineStr\"><is><r><t>王</t></r><r><t xml:space=\"preserve\"> 伟</t></r></is></c>")
                                          << QStringList{"王 伟"} << QList<CellKind>{T};
        // The cached value is read and the formula in f is ignored. The apostrophe is stripped by
        // the same rule as in CSV.
        QTest::newRow("formula text, protected") << QByteArray("<c t=\"str\"><f>\"'\"&amp;\"=1\"</f><v>'=1</v></c>") << QStringList{"=1"}
                                                 << QList<CellKind>{T};
        QTest::newRow("booleans") << QByteArray("<c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c>") << QStringList{"TRUE", "FALSE"}
                                  << QList<CellKind>{T, T};
        QTest::newRow("ISO date cells") << QByteArray("<c t=\"d\"><v>2024-06-15T09:00:00</v></c><c t=\"d\"><v>2024-06-15</v></c>")
                                        << QStringList{"2024-06-15 09:00", "2024-06-15"} << QList<CellKind>{CellKind::Date, CellKind::Date};
        // B1 is absent and C1 has a style but no value; both give an empty Text cell. The number
        // is normalised, so the zeros of 0024 are lost.
        QTest::newRow("number, empty styled cell") << QByteArray("<c r=\"A1\"><v>0024</v></c><c r=\"C1\" s=\"3\"/>") << QStringList{"24", "", ""}
                                                   << QList<CellKind>{CellKind::Number, T, T};
    }
    void xlsxCells()
    {
        QFETCH(QByteArray, cells);
        QFETCH(QStringList, texts);
        QFETCH(QList<CellKind>, kinds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.xlsx"));
        writeWorkbook(path, "<row r=\"1\">" + cells + "</row>");
        QList<SheetRow> rows;
        QCOMPARE(readOrRefusal(path, {}, rows), QString());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].cells, texts);
        QCOMPARE(rows[0].kinds, kinds);
    }

    void xlsxFixturesRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("error value") << fixture("reader-error-openpyxl.xlsx")
                                     << ", row 3, column B: the error value #N/A in a cell; correct it in the spreadsheet";
        // A CRC can be checked only once the whole entry has been read, so the refusal names the
        // entry and not a row.
        QTest::newRow("damaged, CRC fails") << fixture("reader-damaged-crc.xlsx")
                                            << ": the entry xl/worksheets/sheet1.xml fails its CRC check: the file is damaged";
    }
    void xlsxFixturesRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, refusal);
        QList<SheetRow> read;
        QCOMPARE(readOrRefusal(file, {}, read), file + refusal);
        // The same file undamaged reads whole.
        QCOMPARE(readOrRefusal(fixture("reader-crc-source.xlsx"), {}, read), QString());
        QCOMPARE(read.size(), 41);
        QCOMPARE(read.last().cells, (QStringList{"考生39", "039"}));
    }

    void mergedRanges()
    {
        // Listed after the rows, found without parsing the rows twice: many, across the chunks
        // the entry is read in, with or without a prefix, and never taken from a cell's text.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("merges.xlsx"));
        QByteArray merges;
        for (int r = 2; r < 40'002; r += 2)
            merges += (r % 4 ? "<x:mergeCell ref=\"E" : "<mergeCell  ref=\"E") + QByteArray::number(r) + ":E" + QByteArray::number(r + 1) + "\"/>";
        writeWorkbook(path, "<row r=\"1\"><c t=\"inlineStr\"><is><t>&lt;mergeCell ref=\"A1:B9\"/&gt;</t></is></c></row></sheetData><mergeCells>"
                                + merges + "</mergeCells><sheetData>");
        std::unique_ptr<SheetReader> reader = openSheetReader(path);
        const QList<MergedRange> ranges = reader->merges();
        QCOMPARE(ranges.size(), 20'000);
        QCOMPARE(ranges.first().name(), QStringLiteral("E2:E3"));
        QCOMPARE(ranges.last().name(), QStringLiteral("E40000:E40001"));
        for (qsizetype i = 0; i < ranges.size(); ++i)
            QCOMPARE(ranges[i].firstRow, 2 + 2 * i);
    }

    void sharedStringsBounded()
    {
        // A shared string over 4 KiB is refused as the table is read, whether a cell uses it or not.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.xlsx"));
        // Each run has 3000 bytes and would pass alone; the string joined from both has 6000 and
        // exceeds 4096. The sheet's only row is empty, so no cell refers to it.
        writeWorkbook(path, "<row r=\"1\"/>",
                      {{"xl/sharedStrings.xml", QByteArray("<sst><si><t>a</t></si><si><r><t>") + QByteArray(3000, 'b')
                                                    + "</t></r><r><t>" + QByteArray(3000, 'c') + "</t></r></si></sst>"}});
        QList<SheetRow> rows;
        QCOMPARE(readOrRefusal(path, {}, rows),
                 path + QStringLiteral(", the entry xl/sharedStrings.xml: a cell over 4 KiB, the limit for one cell"));
    }

    void interruptStopsAnyRead_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("CSV") << "csv";
        QTest::newRow("XLSX") << "xlsx";
    }
    void interruptStopsAnyRead()
    {
        // What the check throws passes through the reader, wherever the read is.
        QFETCH(QString, extension);
        // Unrelated to tolvane::Error, so a reader that caught its own errors and reworded them
        // could not be mistaken for one that lets this pass.
        struct Stop
        {
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.") + extension);
        if (extension == u"csv")
            writeFile(path, "Name\n" + QByteArray("a\n").repeated(100000));
        else
            writeWorkbook(path, QByteArray("<row><c t=\"inlineStr\"><is><t>a</t></is></c></row>").repeated(20000));
        // Throws on the first, second and fourth call, so the stop comes at different stages. The
        // input has to be large enough for the reader to check at least four times; otherwise
        // stopped stays false.
        for (int after : {0, 1, 3}) {
            int calls = 0;
            ReadOptions options;
            options.checkInterrupt = [&calls, after] {
                if (calls++ == after)
                    throw Stop();
            };
            bool stopped = false;
            // The reader is opened inside the try because the first check may already come while
            // it is being opened.
            try {
                auto reader = openSheetReader(path, options);
                readAll(*reader);
            } catch (const Stop &) {
                stopped = true;
            }
            QVERIFY(stopped);
        }
    }

    void notAWorkbook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.xlsx"));
        writeFile(path, "name,sex\n");
        // The constructor itself must throw, before any row is asked for. The braces matter:
        // XlsxReader(path) as a statement would declare a new variable called path.
        QVERIFY_THROWS_EXCEPTION(tolvane::Error, XlsxReader{path});
    }
};

QTEST_GUILESS_MAIN(TestSheet)
#include "test_sheet.moc"
