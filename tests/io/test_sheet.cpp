#include "io/csv.h"
#include "io/xlsx.h"
#include "core/error.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace tolvane::io;

namespace {

QList<SheetRow> readAll(SheetReader &reader)
{
    QList<SheetRow> rows;
    SheetRow row;
    while (reader.next(row))
        rows << row;
    return rows;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

/// @brief Reading and writing CSV and XLSX sheets: quoting, encodings, line numbers, shared strings.
class TestSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void csvRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qint64>>("lines");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("plain, LF") << QByteArray("a,b\n1,2\n") << QList<qint64>{1, 2}
                                   << QList<QStringList>{{"a", "b"}, {"1", "2"}};
        QTest::newRow("CRLF, no last line end") << QByteArray("a,b\r\n1,2") << QList<qint64>{1, 2}
                                                << QList<QStringList>{{"a", "b"}, {"1", "2"}};
        QTest::newRow("quotes, comma, doubled quote") << QByteArray("\"x,y\",\"say \"\"hi\"\"\"\n")
                                                      << QList<qint64>{1} << QList<QStringList>{{"x,y", "say \"hi\""}};
        // The record after a quoted line break starts on line 3, after a blank line on line 5.
        QTest::newRow("line break inside quotes") << QByteArray("\"one\r\ntwo\",b\n3,4\n\n5,6\n")
                                                  << QList<qint64>{1, 3, 5}
                                                  << QList<QStringList>{{"one\r\ntwo", "b"}, {"3", "4"}, {"5", "6"}};
        QTest::newRow("empty cells") << QByteArray(",,\n") << QList<qint64>{1} << QList<QStringList>{{"", "", ""}};
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF姓名\n张三\n") << QList<qint64>{1, 2}
                                         << QList<QStringList>{{"姓名"}, {"张三"}};
        QTest::newRow("GB18030") << QByteArray(QStringEncoder("GB18030").encode(QStringLiteral("姓名,学院\n张三,𠀀\n")))
                                 << QList<qint64>{1, 2} << QList<QStringList>{{"姓名", "学院"}, {"张三", "𠀀"}};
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
        QCOMPARE(read.size(), rows.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].line, lines[i]);
            QCOMPARE(read[i].cells, rows[i]);
        }
    }

    void csvRoundTrip()
    {
        const QVariantList cells{QStringLiteral("=SUM(A1)"), QStringLiteral("-"), QStringLiteral("'@x"),
                                 QStringLiteral("a,\"b\"\nc"), QVariant(), qlonglong(-7), QStringLiteral("王")};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        {
            CsvWriter writer(path);
            writer.writeRow(cells);
            writer.finish();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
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
            XlsxWriter writer(path);
            writer.writeRow({QStringLiteral("new")});
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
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
        const auto add = [archive](const char *name, const QByteArray &text) {
            auto *copy = new QByteArray(text); // libzip reads the buffer when the archive closes
            zip_source_t *source = zip_source_buffer(archive, copy->constData(), zip_uint64_t(copy->size()), 0);
            zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
            return copy;
        };
        std::vector<std::unique_ptr<QByteArray>> buffers;
        buffers.emplace_back(add("xl/workbook.xml",
                                 "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"名单\" sheetId=\"1\" r:id=\"rId7\"/><sheet name=\"b\" sheetId=\"2\" r:id=\"rId8\"/></sheets></workbook>"));
        buffers.emplace_back(add("xl/_rels/workbook.xml.rels",
                                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/list.xml\"/><Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"strings.xml\"/></Relationships>"));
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
        QCOMPARE(rows[1].cells, (QStringList{"张三", "", "3"}));
        // A number past 15 digits is kept as the file has it, so a mangled card number shows.
        QCOMPARE(rows[2].cells, (QStringList{"李四", "13800000000", "1.1010519491231E+17"}));
    }

    void notAWorkbook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.xlsx"));
        writeFile(path, "name,sex\n");
        QVERIFY_THROWS_EXCEPTION(tolvane::Error, XlsxReader{path});
    }
};

QTEST_GUILESS_MAIN(TestSheet)
#include "test_sheet.moc"
