#pragma once

#include "io/sheet.h"
#include "options.h"

#include <QString>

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
    ServerOptions server;
};

/// @brief What `check`, `tickets` and `rosters` act on, and where tickets and sheets go.
struct TableRequest
{
    QString file; ///< the PDF for tickets or sign-in sheets
    Filter filter;
    ServerOptions server;
    report::PhotoFormat photoFormat = report::PhotoFormat::Jpeg; ///< how tickets and sheets store photos
};

/// Each returns the exit status: 0 done, 1 refused or problems found. Errors are thrown as tolvane::Error,
/// an interrupt as Interrupted.
int exportRecords(const ExportRequest &request);
int importRecords(const ImportRequest &request);
int checkRecords(const TableRequest &request);
int printTickets(const TableRequest &request);
/// Prints the room sign-in sheets of the records the filter selects (all without one) to a PDF.
int printRosters(const TableRequest &request);

} // namespace tolvane::cli
