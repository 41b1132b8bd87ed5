#include "xlsx.h"

#include "core/error.h"
#include "core/textwidth.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>
#include <zip.h>

#include <cmath>

namespace tolvane::io {

namespace {

// The largest sheet a workbook can hold: 16,384 columns.
constexpr int kMaxColumns = 16384;
// The shared-string table is read whole; a file claiming more text than this is refused.
constexpr qsizetype kMaxSharedChars = qsizetype(64) * 1024 * 1024;

const auto kRelationships = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

bool isStart(const QXmlStreamReader &xml, QStringView name)
{
    return xml.isStartElement() && xml.name() == name;
}

bool isEnd(const QXmlStreamReader &xml, QStringView name)
{
    return xml.isEndElement() && xml.name() == name;
}

/// The text of a rich or plain string element (`si` or `is`): its `t` elements, phonetic runs left out.
QString stringItem(QXmlStreamReader &xml, QStringView element)
{
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (isEnd(xml, element))
            break;
        if (isStart(xml, u"rPh"))
            ++phonetic;
        else if (isEnd(xml, u"rPh"))
            --phonetic;
        else if (isStart(xml, u"t") && phonetic == 0)
            text += xml.readElementText();
    }
    return text;
}

/// A relationship target as an archive entry: absolute ("/xl/…") or relative to "xl/".
QString entryOf(const QString &target)
{
    if (target.startsWith(u'/'))
        return target.sliced(1);
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

} // namespace

int xlsxColumn(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    while (i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 0x80) {
        column = column * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
        if (column > kMaxColumns)
            return -1;
        ++i;
    }
    return i == 0 ? -1 : column - 1;
}

QString xlsxNumberText(const QString &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Spreadsheets keep 15 significant digits: beyond them an integer is no longer exact.
    if (ok && std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return value;
}

/// @brief One entry of the archive as a sequential device, decompressed as it is read.
class XlsxReader::EntryDevice : public QIODevice
{
public:
    explicit EntryDevice(zip_file_t *file)
        : m_file(file)
    {
        open(QIODevice::ReadOnly);
    }
    ~EntryDevice() override { zip_fclose(m_file); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(size));
        return got < 0 ? -1 : got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file;
};

XlsxReader::XlsxReader(const QString &path)
    : m_path(path)
{
    int code = 0;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, why));
    }
    QString sharedStrings;
    const QString sheet = firstSheetEntry(&sharedStrings);
    readSharedStrings(sharedStrings);
    m_sheet = openEntry(sheet);
    if (!m_sheet)
        fail(QStringLiteral("its first sheet is missing"));
    m_xml.setDevice(m_sheet.get());
}

XlsxReader::~XlsxReader()
{
    m_xml.setDevice(nullptr);
    m_sheet.reset();
    if (m_archive)
        zip_discard(m_archive);
}

void XlsxReader::fail(const QString &why) const
{
    throw Error(QStringLiteral("%1 is not a workbook this program can read: %2").arg(m_path, why));
}

std::unique_ptr<XlsxReader::EntryDevice> XlsxReader::openEntry(const QString &name) const
{
    zip_file_t *file = zip_fopen(m_archive, name.toUtf8().constData(), 0);
    if (!file)
        return nullptr;
    return std::make_unique<EntryDevice>(file);
}

QString XlsxReader::firstSheetEntry(QString *sharedStrings) const
{
    QString sheetId;
    if (auto workbook = openEntry(QStringLiteral("xl/workbook.xml"))) {
        QXmlStreamReader xml(workbook.get());
        while (!xml.atEnd() && sheetId.isEmpty()) {
            xml.readNext();
            if (isStart(xml, u"sheet"))
                sheetId = xml.attributes().value(kRelationships, QStringLiteral("id")).toString();
        }
    }
    QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    *sharedStrings = QStringLiteral("xl/sharedStrings.xml");
    if (auto relations = openEntry(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader xml(relations.get());
        while (!xml.atEnd()) {
            xml.readNext();
            if (!isStart(xml, u"Relationship"))
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString target = attributes.value(QStringLiteral("Target")).toString();
            if (!sheetId.isEmpty() && attributes.value(QStringLiteral("Id")) == sheetId)
                sheet = entryOf(target);
            else if (attributes.value(QStringLiteral("Type")).endsWith(u"/sharedStrings"))
                *sharedStrings = entryOf(target);
        }
    }
    return sheet;
}

void XlsxReader::readSharedStrings(const QString &entry)
{
    auto device = openEntry(entry);
    if (!device)
        return; // a workbook without shared strings keeps its text inline
    QXmlStreamReader xml(device.get());
    qsizetype total = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!isStart(xml, u"si"))
            continue;
        m_shared << stringItem(xml, u"si");
        total += m_shared.last().size();
        if (total > kMaxSharedChars)
            fail(QStringLiteral("its shared strings are too large"));
    }
    if (xml.hasError())
        fail(xml.errorString());
}

bool XlsxReader::next(SheetRow &row)
{
    while (!m_xml.atEnd()) {
        m_xml.readNext();
        if (!isStart(m_xml, u"row"))
            continue;
        bool numbered = false;
        const qint64 number = m_xml.attributes().value(QStringLiteral("r")).toLongLong(&numbered);
        row.line = numbered ? number : m_lastRow + 1;
        m_lastRow = row.line;
        row.cells.clear();
        int column = -1;
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (isEnd(m_xml, u"row"))
                break;
            if (!isStart(m_xml, u"c"))
                continue;
            const QXmlStreamAttributes attributes = m_xml.attributes();
            const QStringView reference = attributes.value(QStringLiteral("r"));
            column = reference.isEmpty() ? column + 1 : xlsxColumn(reference);
            if (column < 0 || column >= kMaxColumns)
                fail(QStringLiteral("row %1 has a cell beyond the last column").arg(row.line));
            const QString type = attributes.value(QStringLiteral("t")).toString();
            QString value;
            QString inlineText;
            while (!m_xml.atEnd()) {
                m_xml.readNext();
                if (isEnd(m_xml, u"c"))
                    break;
                if (isStart(m_xml, u"v"))
                    value = m_xml.readElementText();
                else if (isStart(m_xml, u"is"))
                    inlineText = stringItem(m_xml, u"is");
            }
            QString text;
            if (type == u"s") {
                bool ok = false;
                const qsizetype index = value.toLongLong(&ok);
                if (!ok || index < 0 || index >= m_shared.size())
                    fail(QStringLiteral("row %1 names a shared string that does not exist").arg(row.line));
                text = m_shared.at(index);
            } else if (type == u"inlineStr") {
                text = inlineText;
            } else if (type.isEmpty() || type == u"n") {
                text = xlsxNumberText(value);
            } else {
                text = value; // formula strings, booleans and error values as the file holds them
            }
            while (row.cells.size() < column)
                row.cells << QString();
            row.cells << text;
        }
        if (m_xml.hasError())
            fail(m_xml.errorString());
        return true;
    }
    if (m_xml.hasError())
        fail(m_xml.errorString());
    return false;
}

XlsxWriter::XlsxWriter(const QString &path)
    : m_target(path)
    , m_file(path)
{
    // Rows go to a temporary file of the library's as they come, not into memory.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_workbook = workbook_new_opt(QFile::encodeName(m_file.path()).constData(), &options);
    if (m_workbook) {
        m_sheet = workbook_add_worksheet(m_workbook, nullptr);
        m_bold = workbook_add_format(m_workbook);
        m_text = workbook_add_format(m_workbook);
    }
    if (!m_sheet || !m_bold || !m_text)
        throw Error(QStringLiteral("Cannot write %1").arg(path));
    format_set_bold(m_bold);
    format_set_num_format(m_text, "@");
    // The heading stays in view however far the rows are scrolled.
    worksheet_freeze_panes(m_sheet, 1, 0);
}

void XlsxWriter::setTextColumns(const QList<qsizetype> &columns)
{
    m_textColumns = columns;
}

lxw_format *XlsxWriter::cellFormat(qsizetype column) const
{
    if (m_row == 0)
        return m_bold;
    return m_textColumns.contains(column) ? m_text : nullptr;
}

double XlsxWriter::columnWidth(int widest)
{
    // A little room beside the text, and no column wider than a screen shows usefully.
    constexpr int kPadding = 2;
    constexpr int kMinimum = 6;
    constexpr int kMaximum = 60;
    return double(qBound(kMinimum, widest + kPadding, kMaximum));
}

XlsxWriter::~XlsxWriter()
{
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

void XlsxWriter::writeRow(const QVariantList &cells)
{
    if (m_widest.size() < cells.size())
        m_widest.resize(cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QVariant &cell = cells[i];
        if (cell.isNull())
            continue;
        const auto column = lxw_col_t(i);
        lxw_error error = LXW_NO_ERROR;
        if (cell.typeId() == QMetaType::QString) {
            // Written as text whatever it holds, so a spreadsheet never takes it for a number or a formula.
            const QString string = cell.toString();
            const QByteArray text = string.toUtf8();
            m_widest[i] = qMax(m_widest[i], core::gbByteLength(string));
            if (!text.isEmpty())
                error = worksheet_write_string(m_sheet, m_row, column, text.constData(), cellFormat(i));
        } else {
            const qlonglong number = cell.toLongLong();
            m_widest[i] = qMax(m_widest[i], int(QString::number(number).size()));
            error = worksheet_write_number(m_sheet, m_row, column, double(number), cellFormat(i));
        }
        if (error != LXW_NO_ERROR)
            throw Error(QStringLiteral("Cannot write %1: %2").arg(m_target, QString::fromUtf8(lxw_strerror(error))));
    }
    ++m_row;
}

void XlsxWriter::finish()
{
    // Column settings are written with the sheet's closing, so they may follow the rows.
    for (qsizetype i = 0; i < m_widest.size(); ++i) {
        lxw_format *format = m_textColumns.contains(i) ? m_text : nullptr;
        worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), columnWidth(m_widest[i]), format);
    }
    const lxw_error error = workbook_close(m_workbook);
    m_workbook = nullptr;
    if (error != LXW_NO_ERROR)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_target, QString::fromUtf8(lxw_strerror(error))));
    m_file.commit();
}

} // namespace tolvane::io
