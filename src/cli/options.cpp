#include "options.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "core/textclean.h"
#include "db/connect.h"
#include "terminal.h"

#include <QCommandLineParser>

namespace tolvane::cli {

namespace {

constexpr int kConnectTimeoutSeconds = 30;

// The searched field whose heading or name is @p heading; null for a field that is not searched.
const db::SearchedField *searchedField(QStringView heading)
{
    // The heading is first resolved to an enrolment field, because the searched fields are matched
    // below by that field's column name and not by what the user typed.
    const int field = core::fieldIndexByHeading(heading);
    if (field < 0)
        return nullptr;
    for (const db::SearchedField &searched : db::searchedFields()) {
        if (qstrcmp(core::enrolFields()[field].name, searched.column) == 0)
            return &searched;
    }
    // Reached when the heading names a real field that the search does not cover; the caller
    // refuses it just like an unknown one.
    return nullptr;
}

// Fills the texts of the filter from the pairs and throws at the first bad one. The option name
// serves only the messages.
void addPairs(Filter &filter, const QStringList &pairs, const QString &option)
{
    for (const QString &pair : pairs) {
        // The first "=" splits the pair, so a value may hold more of them: "Name=a=b" gives the
        // field "Name" and the value "a=b".
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0)
            throw UsageError(QStringLiteral("--%1 takes FIELD=VALUE, not \"%2\"").arg(option, pair));
        const QString field = pair.left(equals).trimmed();
        const db::SearchedField *searched = searchedField(field);
        if (!searched)
            throw UsageError(QStringLiteral("--%1: \"%2\" is not a searched field (Name, IDCard, College, Major, Grade)")
                                 .arg(option, field));
        // A reference into the filter, reached through a pointer to member, so the assignment
        // below writes the filter itself. Two spellings of one field lead to the same text, which
        // is how a repeat is noticed.
        QString &text = filter.texts.*searched->text;
        if (!text.isEmpty())
            throw UsageError(QStringLiteral("--%1: %2 is given twice").arg(option, QLatin1StringView(searched->column)));
        // The value is used as typed, like the text of a search edit.
        text = pair.sliced(equals + 1);
    }
}

} // namespace

void addConnectionOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("server"),
                      QStringLiteral("Database server address and port; or, for a site with a standby (PostgreSQL only), "
                                     "a list HOST[:PORT];HOST[:PORT]... of which the server that takes writes is used "
                                     "(IPv6 as [ADDRESS]:PORT). Without it the embedded database is used."),
                      QStringLiteral("HOST[,PORT]")});
    parser.addOption({QStringLiteral("kind"),
                      QStringLiteral("Kind of network server: postgresql, sqlserver or odbc (default: TOLVANE_SERVER_KIND, "
                                     "then Tolvane.ini, then postgresql)."),
                      QStringLiteral("KIND")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("Login name on the server. The password comes from "
                                                             "TOLVANE_PASSWORD or is asked for."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("tls"),
                      QStringLiteral("Encryption to the server: disable, prefer, require, verify-ca or verify-full "
                                     "(default: TOLVANE_TLS, then Tolvane.ini, then verify-full)."),
                      QStringLiteral("MODE")});
    parser.addOption({QStringLiteral("tls-root-cert"),
                      QStringLiteral("Root certificate that verifies the server (default: TOLVANE_TLS_ROOT_CERT, "
                                     "then Tolvane.ini, then ~/.postgresql/root.crt)."),
                      QStringLiteral("FILE")});
}

void addFilterOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("exact"),
                      QStringLiteral("Only records whose FIELD equals VALUE, as the exact search of the window "
                                     "(FIELD: Name, IDCard, College, Major or Grade). Repeatable."),
                      QStringLiteral("FIELD=VALUE")});
    parser.addOption({QStringLiteral("contains"),
                      QStringLiteral("Only records whose FIELD contains VALUE (SQL LIKE, % and _ are wildcards), as the "
                                     "substring search of the window. Repeatable."),
                      QStringLiteral("FIELD=VALUE")});
}

// The last argument of photo-format is its parser default, so photoFormatOption reads "jpeg" when
// the option is not given and needs no case for it.
void addPdfOptions(QCommandLineParser &parser)
{
    addFilterOptions(parser);
    parser.addOption({QStringLiteral("photo-format"),
                      QStringLiteral("How photos are stored in the PDF: jpeg (small files, the default) or lossless "
                                     "(every pixel exact)."),
                      QStringLiteral("lossless|jpeg"), QStringLiteral("jpeg")});
}

report::PhotoFormat photoFormatOption(const QCommandLineParser &parser)
{
    const std::optional<report::PhotoFormat> format = report::parsePhotoFormat(parser.value(QStringLiteral("photo-format")));
    if (!format)
        throw UsageError(QStringLiteral("--photo-format must be lossless or jpeg"));
    return *format;
}

void addImportOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Only checks the file; writes nothing.")});
    parser.addOption({QStringLiteral("skip-existing"),
                      QStringLiteral("Leaves out rows whose identity-card number is already in the table, "
                                     "instead of refusing the file.")});
    parser.addOption({QStringLiteral("strict"),
                      QStringLiteral("Refuses the file when an 18-character identity-card number fails its form or "
                                     "check character, instead of listing it as a warning.")});
    parser.addOption({QStringLiteral("ignore-unknown"),
                      QStringLiteral("Leaves out columns whose heading names no field, instead of refusing the file.")});
    parser.addOption({QStringLiteral("encoding"),
                      QStringLiteral("Reads a CSV file as utf-8, gb18030 or utf-16 instead of recognising its encoding."),
                      QStringLiteral("ENCODING")});
    parser.addOption({QStringLiteral("max-rows"),
                      QStringLiteral("Refuses a file of more rows than N (default: %1).").arg(io::ReadOptions().maxRows),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("sheet"),
                      QStringLiteral("Reads the workbook's sheet NAME instead of the first visible sheet with a heading row."),
                      QStringLiteral("NAME")});
}

io::TextEncoding parseEncoding(const QString &text)
{
    // Case and outer spaces do not matter, but the hyphen does: " UTF-8 " is taken and "utf8" is
    // refused.
    const QString name = text.trimmed().toLower();
    if (name.isEmpty())
        return io::TextEncoding::Auto;
    if (name == u"utf-8")
        return io::TextEncoding::Utf8;
    if (name == u"gb18030")
        return io::TextEncoding::Gb18030;
    if (name == u"utf-16")
        return io::TextEncoding::Utf16;
    throw UsageError(QStringLiteral("--encoding must be utf-8, gb18030 or utf-16"));
}

qint64 parseMaxRows(const QString &text)
{
    if (text.isEmpty())
        return io::ReadOptions().maxRows;
    // toLongLong would read "+5" as 5, so a leading sign is refused before the conversion.
    bool ok = !text.startsWith(u'+') && !text.startsWith(u'-');
    const qint64 rows = ok ? text.toLongLong(&ok) : 0;
    // The conversion also clears ok for text such as "1e3" and for a number too large for 64 bits;
    // "0" converts but falls below the minimum.
    if (!ok || rows < 1)
        throw UsageError(QStringLiteral("--max-rows takes a whole number of at least 1, not \"%1\"").arg(text));
    return rows;
}

ServerOptions serverOptions(const QCommandLineParser &parser)
{
    ServerOptions options;
    const QString server = parser.value(QStringLiteral("server"));
    if (server.contains(u';') && server.contains(u','))
        throw UsageError(QStringLiteral("--server takes HOST,PORT or a list of HOST:PORT entries separated by \";\", "
                                        "not both: give each server of the list its port after \":\""));
    const qsizetype comma = server.indexOf(u',');
    options.address = comma < 0 ? server : server.left(comma);
    options.port = comma < 0 ? QString() : server.sliced(comma + 1);
    // Refused as wrong usage here; the connection reads the list from the same two texts.
    try {
        db::parseServerList(options.address, options.port, db::RefusalSurface::CommandLine);
    } catch (const Error &e) {
        throw UsageError(QStringLiteral("--server: %1").arg(e.message()));
    }
    options.user = parser.value(QStringLiteral("user"));
    options.kind = parser.value(QStringLiteral("kind")).trimmed().toLower();
    if (!options.kind.isEmpty() && options.kind != u"postgresql" && options.kind != u"sqlserver"
        && options.kind != u"odbc")
        throw UsageError(QStringLiteral("--kind must be postgresql, sqlserver or odbc"));
    options.tls = parser.value(QStringLiteral("tls"));
    if (!options.tls.isEmpty() && !db::tlsModeFromText(options.tls))
        throw UsageError(QStringLiteral("--tls must be disable, prefer, require, verify-ca or verify-full"));
    options.tlsRootCert = parser.value(QStringLiteral("tls-root-cert"));
    return options;
}

Filter parseFilter(const QStringList &exact, const QStringList &contains)
{
    if (!exact.isEmpty() && !contains.isEmpty())
        throw UsageError(QStringLiteral("--exact and --contains cannot be mixed: the window searches one way at a time"));
    Filter filter;
    // Without any pair the kind is Exact and the texts stay empty. Since a mix was refused above,
    // at least one of the two calls below has an empty list and does nothing.
    filter.kind = contains.isEmpty() ? db::SearchKind::Exact : db::SearchKind::Substring;
    addPairs(filter, exact, QStringLiteral("exact"));
    addPairs(filter, contains, QStringLiteral("contains"));
    return filter;
}

Filter filterOptions(const QCommandLineParser &parser)
{
    // values() returns every occurrence of a repeated option, where value() would give only the
    // last.
    return parseFilter(parser.values(QStringLiteral("exact")), parser.values(QStringLiteral("contains")));
}

db::SearchStatement filterSearch(const Filter &filter, const QString &columns)
{
    return columns.isEmpty() ? db::buildSearch(filter.texts, filter.kind) : db::buildSearch(filter.texts, filter.kind, columns);
}

void openFiltered(db::Dataset &dataset, const Filter &filter)
{
    db::runSearch(dataset, filter.texts, filter.kind);
}

db::Login loginFor(const ServerOptions &options)
{
    db::Login login{.user = options.user, .password = QString(), .address = options.address, .port = options.port};
    if (options.address.trimmed().isEmpty())
        return login; // the embedded database takes no login
    // Refused before anything is sent: libpq would log in as the operating system's user instead.
    if (options.user.isEmpty())
        throw Error(QStringLiteral("No user name: name the server login with --user"));
    if (qEnvironmentVariableIsSet("TOLVANE_PASSWORD"))
        login.password = qEnvironmentVariable("TOLVANE_PASSWORD");
    else if (isTerminal(Stream::Input))
        login.password =
            readPassword(QStringLiteral("Password for %1@%2: ").arg(core::echoValue(options.user), core::echoValue(options.address)));
    return login;
}

db::ServerSettings serverSettingsFor(const ServerOptions &options)
{
    // The options replace the looked-up texts before serverSettingsFrom interprets them, so a
    // value goes through the same interpretation whichever source it came from.
    db::ServerSettingTexts texts = db::serverSettingTexts();
    if (!options.kind.isEmpty())
        texts.kind = options.kind;
    if (!options.tls.isEmpty())
        texts.tls = options.tls;
    if (!options.tlsRootCert.isEmpty())
        texts.tlsRootCert = options.tlsRootCert;
    return db::serverSettingsFrom(texts);
}

void openConnection(db::Connection &connection, const ServerOptions &options)
{
    const db::ServerSettings server = serverSettingsFor(options);
    // Refused before a password is asked for or anything is sent, in the command line's words.
    const db::ServerList servers = db::parseServerList(options.address, options.port, db::RefusalSurface::CommandLine);
    db::requireOneServerUnlessPostgres(servers, server.kind);
    const db::TlsRefusal refusal = db::tlsRefusal(server, servers, db::effectiveRootCert(server.tlsRootCert));
    if (refusal != db::TlsRefusal::None)
        throw Error(db::tlsRefusalText(refusal, server.tls, options.address, db::RefusalSurface::CommandLine));
    const db::Login login = loginFor(options);
    db::ensureClientAlias(login.address, login.port);
    connection.setConnectTimeout(kConnectTimeoutSeconds);
    connection.open(login, server);
    if (!connection.openingNotice().isEmpty())
        printLine(Stream::Error, connection.openingNotice());
    if (const std::optional<db::TlsMode> plain = connection.plainTextMode())
        printLine(Stream::Error, db::plainTextNotice(*plain));
}

} // namespace tolvane::cli
