#pragma once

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
