#pragma once

#include "db/connection.h"
#include "db/search.h"
#include "db/serversettings.h"
#include "io/sheet.h"
#include "report/photoformat.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace tolvane::db {
class Dataset;
}

namespace tolvane::cli {

/// @brief A mistake in how the program was called: the message and the usage exit status.
class UsageError : public std::exception
{
public:
    explicit UsageError(QString message)
        : m_message(std::move(message))
    {
    }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return "usage error"; }

private:
    QString m_message;
};

/// Adds --server, --kind, --user, --tls and --tls-root-cert.
void addConnectionOptions(QCommandLineParser &parser);
/// Adds the repeatable --exact and --contains.
void addFilterOptions(QCommandLineParser &parser);

/// @brief Where the options point: the server's address and port and the login name.
struct ServerOptions
{
    QString address; ///< empty: the embedded database
    QString port;
    QString user;
    QString kind; ///< "postgresql", "sqlserver", "odbc", or empty for the settings' choice
    QString tls; ///< a TLS mode as libpq spells it, or empty for the settings' choice
    QString tlsRootCert; ///< empty for the settings' choice
};

/// Adds the repeatable --exact and --contains, and --photo-format, for the commands that write tickets or sheets.
void addPdfOptions(QCommandLineParser &parser);
/// Reads --photo-format lossless|jpeg (jpeg when not given); throws UsageError for another value.
report::PhotoFormat photoFormatOption(const QCommandLineParser &parser);

/// Reads --server HOST[,PORT], --kind, --user, --tls and --tls-root-cert; throws UsageError for a
/// kind or TLS mode it does not know.
ServerOptions serverOptions(const QCommandLineParser &parser);

/// @brief The search a command acts on: the texts of the window's five search edits and the kind of comparison.
struct Filter
{
    db::SearchKind kind = db::SearchKind::Exact;
    db::SearchTexts texts;
};

/// The filter of FIELD=VALUE pairs given as --exact (@p exact) or --contains (@p contains).
/// FIELD is one of the five searched fields, by name or by the window's caption. Throws
/// UsageError for another field, a field given twice, a pair without "=", or both kinds at once.
Filter parseFilter(const QStringList &exact, const QStringList &contains);
Filter filterOptions(const QCommandLineParser &parser);

/// The search @p filter stands for, selecting @p columns (a comma-separated list; every column when empty).
db::SearchStatement filterSearch(const Filter &filter, const QString &columns = QString());
/// Opens @p dataset on the records @p filter selects, in the window's walk order, as the window's search does.
void openFiltered(db::Dataset &dataset, const Filter &filter);

/// Adds import's --dry-run, --skip-existing, --strict, --ignore-unknown, --encoding and --max-rows.
void addImportOptions(QCommandLineParser &parser);

/// The encoding --encoding names: "utf-8", "gb18030" or "utf-16" (any case); Auto for an empty
/// text. Throws UsageError for any other.
io::TextEncoding parseEncoding(const QString &text);

/// The bound --max-rows gives: a whole number of at least 1; io::ReadOptions' default for an
/// empty text. Throws UsageError for any other.
qint64 parseMaxRows(const QString &text);

/// The server settings for @p options: each option given, else the environment, else the settings file.
db::ServerSettings serverSettingsFor(const ServerOptions &options);

/// Opens @p connection as the connect command does, without its message: the client alias is
/// written, the server kind follows --kind (then the environment, then the settings file), and
/// a network server gets the password from TOLVANE_PASSWORD or from a prompt without echo.
void openConnection(db::Connection &connection, const ServerOptions &options);

/// The login for @p options, with the password asked for where one is needed.
db::Login loginFor(const ServerOptions &options);

} // namespace tolvane::cli
