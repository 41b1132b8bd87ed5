#pragma once

#include "core/error.h"
#include "io/sheet.h"
#include "options.h"

#include <QSqlDatabase>

#include <QString>

namespace tolvane::exam {
class RandomSource;
}

namespace tolvane::cli {

/// @brief What `export` is asked to do.
struct ExportRequest
{
    QString file;     ///< .csv or .xlsx
    QString photoDir; ///< empty: no photos and no Photo column
    Filter filter;
    ServerOptions server;
};

/// @brief What `import` is asked to do.
struct ImportRequest
{
    QString file;
    bool dryRun = false;
    bool skipExisting = false;
    bool strict = false;        ///< a doubtful identity-card number refuses the file instead of a warning
    bool ignoreUnknown = false; ///< columns that name no field are left out instead of refusing the file
    io::TextEncoding encoding = io::TextEncoding::Auto;
    qint64 maxRows = io::ReadOptions().maxRows;
    QString sheet; ///< the workbook's sheet by name; empty: the first visible sheet with a heading row
    ServerOptions server;
};

/// @brief What `check`, `tickets` and `rosters` act on, and where tickets and sheets go.
struct TableRequest
{
    QString file; ///< the PDF for tickets or sign-in sheets
    Filter filter;
    ServerOptions server;
    report::PhotoFormat photoFormat = report::PhotoFormat::Jpeg; ///< how tickets and sheets store photos
    bool checkPhotos = false; ///< check also runs the desk's photo checks on the stored photos
};

/// @brief What `seats` and `exam-time` act on and what they write.
struct BatchRequest
{
    QString value; ///< the room size for seats, the exam time for exam-time
    Filter filter;
    ServerOptions server;
};

/// Each returns the exit status: 0 done, 1 refused or problems found. Errors are thrown as tolvane::Error,
/// an interrupt as Interrupted.
int exportRecords(const ExportRequest &request);
int importRecords(const ImportRequest &request);
int checkRecords(const TableRequest &request);
int printTickets(const TableRequest &request);
/// Prints the room sign-in sheets of the records the filter selects (all without one) to a PDF.
int printRosters(const TableRequest &request);
/// Gives every record the filter selects a room, a chair and an exam number, as the window's seat
/// command does, in one transaction, with the draws of @p draws (the clock's without).
int assignSeats(const BatchRequest &request, exam::RandomSource *draws = nullptr);
/// Writes the exam time into every record the filter selects, as the window's exam-time command
/// does, in one transaction; refuses a text wider than the column instead of cutting it.
int stampExamTime(const BatchRequest &request);

/// The line a command ends with when the server went away before @p file was complete.
QString lostBeforeWritten(const QString &file);

/// Runs @p work, which writes @p file from @p connection: a failure with the server gone becomes
/// the line that says the file was not written; any other failure passes as it is.
template<typename Work>
int writingFrom(db::Connection &connection, const QString &file, Work &&work)
{
    try {
        return work();
    } catch (const Error &e) {
        if (e.kind() == ErrorKind::ConnectionLost || connection.checkLost())
            throw Error(lostBeforeWritten(file), ErrorKind::ConnectionLost);
        throw;
    }
}
/// Counts the records of the plan at @p dataset whose exam year, room and chair a record
/// outside it also holds.
int sharedSeats(const db::Dataset &dataset, const QSqlDatabase &db);

} // namespace tolvane::cli
