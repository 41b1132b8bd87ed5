#include "xlsx.h"

#include "core/error.h"
#include "core/systemerror.h"
#include "core/textclean.h"
#include "core/textwidth.h"
#include "csv.h"
#include "filenames.h"
#include "xlsxcells.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cmath>

#include <cerrno>

namespace tolvane::io {

namespace {

// The largest sheet a workbook can hold: 16,384 columns.
constexpr int kMaxColumns = 16384;
// More number formats than a spreadsheet program can make are no workbook.
constexpr qsizetype kMaxNumberFormats = 65536;
// A workbook of more sheets than this is no list of candidates.
constexpr qsizetype kMaxSheets = 1000;
// More merged ranges than this in one sheet are no list either.
constexpr qsizetype kMaxMerges = 100'000;

// The sheet's id attribute is looked up by this namespace, not by a prefix, because a file may
// bind any prefix to it.
const auto kRelationships = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

/// A relationship target as an archive entry: absolute ("/xl/…") or relative to "xl/".
QString entryOf(const QString &target)
{
    // Archive entries carry no leading slash, so "/xl/styles.xml" becomes "xl/styles.xml".
    if (target.startsWith(u'/'))
        return target.sliced(1);
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and cleanPath folds a climb such
    // as "../custom/a.xml" into "custom/a.xml".
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

} // namespace

int xlsxColumn(QStringView reference)
{
    // Letters are digits from 1 to 26 in base 26: in "AB12", A gives 1, B gives 1 * 26 + 2 = 28,
    // and the result is 27. Reading stops at the first character that is no ASCII letter, and the
    // rest is not checked.
    int column = 0;
    qsizetype i = 0;
    while (i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 0x80) {
        column = column * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
        // Tested within the loop so that a long run of letters cannot overflow the int. "XFD"
        // reaches exactly 16384 and passes as column 16383.
        if (column > kMaxColumns)
            return -1;
        ++i;
    }
    return i == 0 ? -1 : column - 1;
}

QString xlsxNumberText(const QString &value)
{
    bool ok = false;
    // The bound also keeps the cast to qint64 in range. "1E3" gives "1000".
    const double number = value.toDouble(&ok);
    // Spreadsheets keep 15 significant digits: beyond them an integer is no longer exact.
    if (ok && std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    // Fractions, integers from 10^15 up and text that is no number keep the file's own spelling,
    // so "1.50" stays "1.50".
    return value;
}

XlsxReader::XlsxReader(const QString &path, const ReadOptions &options, const QString &file)
    : m_path(path)
    , m_options(options)
{
    const QString opened = file.isEmpty() ? path : file;
    checkArchiveSize(opened);
    int code = 0;
    m_archive.reset(zip_open(nativeFileName(opened).constData(), ZIP_RDONLY, &code));
    if (!m_archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, why));
    }
    const Parts parts = findParts();
    readStyles(parts.styles);
    readSharedStrings(parts.sharedStrings);
    readMerges(parts.sheet);
    m_sheetEntry = std::make_unique<ZipEntry>(m_archive.get(), parts.sheet, m_path, m_options);
    if (!m_sheetEntry->isOpen())
        fail(m_options.sheet == 0 ? QStringLiteral("its first sheet is missing") : QStringLiteral("a sheet is missing"));
    m_xml = std::make_unique<XmlEntryReader>(*m_sheetEntry);
}

XlsxReader::~XlsxReader() = default;

void XlsxReader::Discard::operator()(zip *archive) const
{
    // Releases the handle without writing anything back, where zip_close would save changes.
    zip_discard(archive);
}

void XlsxReader::fail(const QString &why) const
{
    throw Error(QStringLiteral("%1 is not a workbook this program can read: %2").arg(m_path, why));
}

XlsxReader::Parts XlsxReader::findParts()
{
    QString sheetId;
    {
        ZipEntry workbook(m_archive.get(), QStringLiteral("xl/workbook.xml"), m_path, m_options);
        XmlEntryReader xml(workbook);
        while (workbook.isOpen() && xml.next() != QXmlStreamReader::EndDocument) {
            if (xml.isStart(u"workbookPr")) {
                const QStringView date1904 = xml.xml().attributes().value(QStringLiteral("date1904"));
                m_date1904 = date1904 == u"1" || date1904 == u"true";
            } else if (xml.isStart(u"sheet")) {
                if (m_sheets.size() >= kMaxSheets)
                    xml.refuse(QStringLiteral("more than %1 sheets, the limit for a workbook").arg(kMaxSheets));
                const QXmlStreamAttributes attributes = xml.xml().attributes();
                const QStringView state = attributes.value(QStringLiteral("state"));
                if (m_sheets.size() == m_options.sheet)
                    sheetId = attributes.value(kRelationships, QStringLiteral("id")).toString();
                m_sheets.push_back({attributes.value(QStringLiteral("name")).toString(),
                                    state == u"hidden" || state == u"veryHidden"});
            }
        }
    }
    if (m_options.sheet > 0 && m_options.sheet >= m_sheets.size())
        fail(QStringLiteral("it has no sheet %1").arg(m_options.sheet + 1));
    // A workbook without a list of sheets has its one sheet in the usual place.
    Parts parts{m_options.sheet == 0 ? QStringLiteral("xl/worksheets/sheet1.xml") : QString(),
                QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/styles.xml")};
    ZipEntry relations(m_archive.get(), QStringLiteral("xl/_rels/workbook.xml.rels"), m_path, m_options);
    XmlEntryReader xml(relations);
    while (relations.isOpen() && xml.next() != QXmlStreamReader::EndDocument) {
        if (!xml.isStart(u"Relationship"))
            continue;
        const QXmlStreamAttributes attributes = xml.xml().attributes();
        const QString target = attributes.value(QStringLiteral("Target")).toString();
        const QStringView type = attributes.value(QStringLiteral("Type"));
        if (!sheetId.isEmpty() && attributes.value(QStringLiteral("Id")) == sheetId)
            parts.sheet = entryOf(target);
        else if (type.endsWith(u"/sharedStrings"))
            parts.sharedStrings = entryOf(target);
        else if (type.endsWith(u"/styles"))
            parts.styles = entryOf(target);
    }
    return parts;
}

void XlsxReader::readStyles(const QString &entry)
{
    ZipEntry styles(m_archive.get(), entry, m_path, m_options);
    if (!styles.isOpen())
        return; // without styles every number is a number
    XmlEntryReader xml(styles);
    QHash<int, NumberFormat> custom; // number format id → how it shows a number
    bool inCellStyles = false;
    while (xml.next() != QXmlStreamReader::EndDocument) {
        if (xml.isStart(u"numFmt")) {
            if (custom.size() >= kMaxNumberFormats)
                xml.refuse(QStringLiteral("more than 65536 number formats, the limit for a workbook"));
            const QXmlStreamAttributes attributes = xml.xml().attributes();
            custom.insert(attributes.value(QStringLiteral("numFmtId")).toInt(),
                          classifyNumberFormat(attributes.value(QStringLiteral("formatCode"))));
        } else if (xml.isStart(u"cellXfs")) {
            inCellStyles = true;
        } else if (xml.isEnd(u"cellXfs")) {
            inCellStyles = false;
        } else if (inCellStyles && xml.isStart(u"xf")) {
            const int id = xml.xml().attributes().value(QStringLiteral("numFmtId")).toInt();
            if (m_styles.size() >= size_t(kMaxNumberFormats) * 4)
                xml.refuse(QStringLiteral("more than %1 cell styles, the limit for a workbook").arg(kMaxNumberFormats * 4));
            m_styles.push_back(custom.contains(id) ? custom.value(id) : builtInNumberFormat(id));
        }
    }
}

void XlsxReader::readMerges(const QString &entry)
{
    // The ranges come after the rows; the entry's bytes are searched for them without parsing the
    // rows twice. A "<" never stands in text, so "<mergeCell " (with any prefix) is an element.
    ZipEntry sheet(m_archive.get(), entry, m_path, m_options);
    if (!sheet.isOpen())
        return;
    static const QByteArray kName = "mergeCell";
    QByteArray buffer;
    for (;;) {
        QByteArray chunk;
        try {
            chunk = sheet.read(256 * 1024);
        } catch (const Error &) {
            // A damaged or oversized entry is refused by the row reader, at the row where it
            // shows, with the bound it passes; ranges past that point are never needed.
            return;
        }
        if (chunk.isEmpty())
            break;
        buffer += chunk;
        qsizetype taken = 0;      // the end of the last range taken from the buffer
        qsizetype unfinished = -1; // where a range that goes on in the next chunk starts
        for (qsizetype at = buffer.indexOf(kName); at >= 0; at = buffer.indexOf(kName, qMax(at + 1, taken))) {
            qsizetype open = at - 1;
            while (open >= 0 && open > at - 32 && buffer[open] != '<' && buffer[open] != '>' && buffer[open] != ' ')
                --open;
            const qsizetype after = at + kName.size();
            if (after >= buffer.size()) {
                unfinished = open >= 0 && buffer[open] == '<' ? open : at;
                break;
            }
            if (open < 0 || buffer[open] != '<' || (buffer[after] != ' ' && buffer[after] != '\t' && buffer[after] != '\n' && buffer[after] != '\r'))
                continue;
            const qsizetype close = buffer.indexOf('>', after);
            if (close < 0) {
                unfinished = open;
                break;
            }
            const QByteArray element = buffer.sliced(after, close - after);
            const qsizetype ref = element.indexOf("ref=");
            if (ref >= 0 && ref + 5 < element.size()) {
                const char quote = element[ref + 4];
                const qsizetype end = element.indexOf(quote, ref + 5);
                const std::optional<MergedRange> range = end < 0 ? std::nullopt
                                                                 : parseCellRange(QString::fromLatin1(element.sliced(ref + 5, end - ref - 5)));
                if (!range)
                    fail(QStringLiteral("a merged range that names no cells"));
                if (m_merges.size() >= kMaxMerges)
                    fail(QStringLiteral("more than %1 merged ranges in a sheet, the limit for a workbook").arg(kMaxMerges));
                m_merges << *range;
            }
            taken = close + 1;
        }
        // Kept: a range cut by the chunk's end, or else the tail where a name may be cut.
        const qsizetype keep = unfinished >= 0 ? unfinished : qMax(taken, buffer.size() - kName.size() - 32);
        buffer.remove(0, qBound<qsizetype>(0, keep, buffer.size()));
        if (buffer.size() > kMaxXmlItemBytes)
            fail(QStringLiteral("a merged range's element over 64 KiB"));
    }
}

void XlsxReader::readSharedStrings(const QString &entry)
{
    ZipEntry strings(m_archive.get(), entry, m_path, m_options);
    if (!strings.isOpen())
        return; // a workbook without shared strings keeps its text inline
    XmlEntryReader xml(strings);
    while (xml.next() != QXmlStreamReader::EndDocument) {
        if (!xml.isStart(u"si"))
            continue;
        // Each `si` is added in file order, even an empty one, because cells refer to it by
        // position.
        switch (m_shared.add(xml.elementText(kMaxCellBytes))) {
        case SharedStrings::Added::Done:
            break;
        // Neither refusal has a break after it: refuse must not return, or the cases would run on.
        case SharedStrings::Added::TooMuchText:
            xml.refuse(QStringLiteral("shared strings over 16 MiB, the limit for a workbook"));
        case SharedStrings::Added::TooMany:
            xml.refuse(QStringLiteral("more than %1 shared strings, the limit for a workbook").arg(kMaxSharedStrings));
        }
    }
}

void XlsxReader::readCell(const QString &type, qsizetype style, QString &text, CellKind &kind)
{
    QString value;
    bool hasValue = false;
    bool hasFormula = false;
    QString inlineText;
    int open = 1; // the cell's own element; `v`, `f` and `is` are read whole below
    while (m_xml->next() != QXmlStreamReader::EndDocument) {
        if (m_xml->xml().isEndElement() && --open == 0)
            break;
        if (m_xml->isStart(u"v")) {
            value = m_xml->elementText(kMaxCellBytes);
            hasValue = true;
        } else if (m_xml->isStart(u"f")) {
            (void)m_xml->elementText(kMaxCellBytes);
            hasFormula = true;
        } else if (m_xml->isStart(u"is")) {
            inlineText = m_xml->elementText(kMaxCellBytes);
        } else if (m_xml->xml().isStartElement()) {
            ++open;
        }
    }
    kind = CellKind::Text;
    // A generator writes a formula without the value a spreadsheet would have worked out.
    if (hasFormula && (!hasValue || (value.isEmpty() && type != u"str")))
        m_xml->refuse(QStringLiteral("a formula without a saved value; open the file in a spreadsheet program and save it again"));
    if (type == u"s") {
        bool ok = false;
        const qsizetype index = value.toLongLong(&ok);
        if (!ok || index < 0 || index >= m_shared.size())
            m_xml->refuse(QStringLiteral("a shared string that does not exist"));
        text = unprotectCsvText(decodeXmlEscapes(m_shared.at(index)));
    } else if (type == u"inlineStr") {
        text = unprotectCsvText(decodeXmlEscapes(inlineText));
    } else if (type == u"str") {
        text = unprotectCsvText(decodeXmlEscapes(value));
    } else if (type == u"b") {
        if (value != u"0" && value != u"1")
            m_xml->refuse(QStringLiteral("a true-or-false cell holding \"%1\"").arg(core::echoValue(value)));
        text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (type == u"e") {
        m_xml->refuse(QStringLiteral("the error value %1 in a cell; correct it in the spreadsheet").arg(core::echoValue(value)));
    } else if (type == u"d") {
        const QDateTime moment = QDateTime::fromString(value, Qt::ISODate);
        if (!moment.isValid())
            m_xml->refuse(QStringLiteral("a date cell holding \"%1\", which is no date").arg(core::echoValue(value)));
        kind = CellKind::Date;
        const QTime time = moment.time();
        text = moment.date().toString(u"yyyy-MM-dd");
        if (time != QTime(0, 0))
            text += time.toString(time.second() ? u" HH:mm:ss" : u" HH:mm");
    } else if (type.isEmpty() || type == u"n") {
        if (!hasValue || value.isEmpty()) {
            text.clear(); // a styled cell with nothing in it
            return;
        }
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            m_xml->refuse(QStringLiteral("a number cell holding \"%1\", which is no number").arg(core::echoValue(value)));
        const NumberFormat format = style >= 0 && style < qsizetype(m_styles.size()) ? m_styles[size_t(style)] : NumberFormat{};
        switch (format.kind) {
        case NumberFormat::Kind::Date:
        case NumberFormat::Kind::Year: {
            const std::optional<QString> date = format.kind == NumberFormat::Kind::Date ? xlsxDateText(number, m_date1904)
                                                                                        : formatYear(number, m_date1904, format.code);
            if (!date)
                m_xml->refuse(QStringLiteral("a date cell holding %1, which names no day").arg(core::echoValue(value)));
            kind = CellKind::Date;
            text = *date;
            break;
        }
        case NumberFormat::Kind::General:
            kind = hasLostDigits(value) ? CellKind::LongNumber : CellKind::Number;
            text = xlsxNumberText(value);
            break;
        case NumberFormat::Kind::Padded:
        case NumberFormat::Kind::Pattern: {
            const std::optional<QString> shown = formatNumber(number, format.code);
            if (hasLostDigits(value) || !shown) {
                kind = hasLostDigits(value) ? CellKind::LongNumber : CellKind::OddNumber;
                text = xlsxNumberText(value);
            } else {
                kind = format.kind == NumberFormat::Kind::Padded ? CellKind::PaddedNumber : CellKind::Number;
                text = *shown;
            }
            break;
        }
        case NumberFormat::Kind::Odd:
            kind = hasLostDigits(value) ? CellKind::LongNumber : CellKind::OddNumber;
            text = xlsxNumberText(value);
            break;
        }
    } else {
        m_xml->refuse(QStringLiteral("a cell of the unknown type \"%1\"").arg(core::echoValue(type)));
    }
}

bool XlsxReader::next(SheetRow &row)
{
    m_xml->setPlace(0);
    while (m_xml->next() != QXmlStreamReader::EndDocument) {
        if (!m_xml->isStart(u"row"))
            continue;
        bool numbered = false;
        const qint64 number = m_xml->xml().attributes().value(QStringLiteral("r")).toLongLong(&numbered);
        row.line = numbered ? number : m_lastRow + 1;
        m_lastRow = row.line;
        m_xml->setPlace(row.line);
        row.cells.clear();
        row.kinds.clear();
        int column = -1;
        while (m_xml->next() != QXmlStreamReader::EndDocument) {
            if (m_xml->isEnd(u"row"))
                break;
            if (!m_xml->isStart(u"c"))
                continue;
            const QXmlStreamAttributes attributes = m_xml->xml().attributes();
            const QStringView reference = attributes.value(QStringLiteral("r"));
            column = reference.isEmpty() ? column + 1 : xlsxColumn(reference);
            if (column < 0 || column >= kMaxColumns)
                m_xml->refuse(QStringLiteral("a cell beyond the last column"));
            bool styled = false;
            const qsizetype style = attributes.value(QStringLiteral("s")).toLongLong(&styled);
            QString text;
            CellKind kind = CellKind::Text;
            m_xml->setPlace(row.line, column);
            readCell(attributes.value(QStringLiteral("t")).toString(), styled ? style : -1, text, kind);
            m_xml->setPlace(row.line);
            while (row.cells.size() < column) {
                row.cells << QString();
                row.kinds << CellKind::Text;
            }
            row.cells << text;
            row.kinds << kind;
        }
        // The first row is the heading; the bound counts the rows under it. Rows that are only
        // styled, down to the sheet's last, hold nothing and cost nothing.
        const bool empty = std::all_of(row.cells.cbegin(), row.cells.cend(), [](const QString &c) { return c.isEmpty(); });
        if (!empty && ++m_rows > m_options.maxRows + 1) {
            m_xml->setPlace(row.line);
            m_xml->refuse(QStringLiteral("more than %1 rows, the limit for one file (--max-rows raises it)").arg(m_options.maxRows));
        }
        m_xml->setPlace(0);
        return true;
    }
    return false;
}

XlsxWriter::XlsxWriter(const QString &path)
    : m_target(path)
    , m_file(path)
{
    // Rows go to a temporary file of the library's as they come, not into memory.
    lxw_workbook_options options{};
    // In this mode a finished row cannot be returned to, so cells must be written in row order, as
    // writeRow() does.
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
    // Looked up as each cell is written, so rows already written keep the format they had.
    m_textColumns = columns;
}

lxw_format *XlsxWriter::cellFormat(qsizetype column) const
{
    // m_row is 0 until the heading is complete, so bold wins over the text format there. A null
    // format means the default one.
    if (m_row == 0)
        return m_bold;
    return m_textColumns.contains(column) ? m_text : nullptr;
}

double XlsxWriter::columnWidth(int widest)
{
    // A little room beside the text, and no column wider than a screen shows usefully.
    constexpr int kPadding = 2;
    // A widest cell of 3 gives 5 and is raised to 6; 10 gives 12; 80 is cut to 60.
    constexpr int kMinimum = 6;
    constexpr int kMaximum = 60;
    return double(qBound(kMinimum, widest + kPadding, kMaximum));
}

XlsxWriter::~XlsxWriter()
{
    // Still set only when finish() has not closed the workbook; it is then freed without being
    // written out.
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

void XlsxWriter::writeRow(const QVariantList &cells)
{
    // Grows only, so a shorter row leaves the widths of the columns beyond it alone.
    if (m_widest.size() < cells.size())
        m_widest.resize(cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QVariant &cell = cells[i];
        // A null leaves its cell unwritten, but the cells after it keep their columns.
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
            // The sign counts as well: -1234 is 5 wide.
            m_widest[i] = qMax(m_widest[i], int(QString::number(number).size()));
            error = worksheet_write_number(m_sheet, m_row, column, double(number), cellFormat(i));
        }
        if (error != LXW_NO_ERROR)
            throw Error(QStringLiteral("Cannot write %1: %2").arg(m_target, QString::fromUtf8(lxw_strerror(error))));
    }
    // Advances even when nothing was written, so an empty row keeps its place.
    ++m_row;
}

void XlsxWriter::finish()
{
    // Column settings are written with the sheet's closing, so they may follow the rows.
    for (qsizetype i = 0; i < m_widest.size(); ++i) {
        lxw_format *format = m_textColumns.contains(i) ? m_text : nullptr;
        worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), columnWidth(m_widest[i]), format);
    }
    errno = 0;
    const lxw_error error = workbook_close(m_workbook);
    const int code = errno; // the library's text names the step; the system's says why (a full disk)
    m_workbook = nullptr;
    if (error != LXW_NO_ERROR)
        throw Error(QStringLiteral("Cannot write %1: %2")
                        .arg(m_target, code != 0 ? core::systemReason(code) : QString::fromUtf8(lxw_strerror(error))));
    m_file.commit();
}

} // namespace tolvane::io
