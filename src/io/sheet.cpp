#include "sheet.h"

#include "core/error.h"
#include "csv.h"
#include "xlsx.h"
#include "xlsxcells.h"

namespace tolvane::io {

QString MergedRange::name() const
{
    const QString first = xlsxColumnName(firstColumn) + QString::number(firstRow);
    const QString last = xlsxColumnName(lastColumn) + QString::number(lastRow);
    return first == last ? first : first + u':' + last;
}

SheetFormat sheetFormat(const QString &path)
{
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return SheetFormat::Csv;
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return SheetFormat::Xlsx;
    throw Error(QStringLiteral("%1: the file name must end in .csv or .xlsx").arg(path));
}

std::unique_ptr<SheetReader> openSheetReader(const QString &path, const ReadOptions &options)
{
    if (sheetFormat(path) == SheetFormat::Csv)
        return std::make_unique<CsvReader>(path, options);
    return std::make_unique<XlsxReader>(path, options);
}

std::unique_ptr<SheetWriter> createSheetWriter(const QString &path)
{
    if (sheetFormat(path) == SheetFormat::Csv)
        return std::make_unique<CsvWriter>(path);
    return std::make_unique<XlsxWriter>(path);
}

} // namespace tolvane::io
