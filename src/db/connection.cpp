#include "connection.h"

#include "connectionstring.h"
#include "embeddedschema.h"
#include "odbcwatch.h"
#include "postgresstore.h"
#include "qtstore.h"
#include "core/enrolfields.h"
#include "core/error.h"
#include "core/textclean.h"
#include "core/texts.h"
#include "serverlist.h"
#include "serversettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

namespace tolvane::db {

namespace {

QString sqlErrorText(const QSqlError &error)
{
    if (embeddedFileBusy(error))
        return embeddedBusyMessage();
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

/// A lock wait of an ODBC session ends on the server before the socket watch would count it as
/// silence (see odbcwatch.h).
void limitOdbcLockWait(QSqlDatabase &db, ServerKind kind, int milliseconds)
{
    QSqlQuery query(db);
    const QString sql = kind == ServerKind::SqlServer ? QStringLiteral("SET LOCK_TIMEOUT %1").arg(milliseconds)
                                                      : QStringLiteral("SET lock_timeout = %1").arg(milliseconds);
    // A driver that refuses it leaves the server's own lock waits, which the watch may still cut;
    // the connection itself is sound, so it is kept.
    query.exec(sql);
}

ParameterList parameterPairs(const Login &login, bool withPassword)
{
    ParameterList pairs{{QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1")}};
    if (withPassword)
        pairs.append({QStringLiteral("Password"), login.password});
    pairs.append({{QStringLiteral("Persist Security Info"), QStringLiteral("False")},
                  {QStringLiteral("User ID"), login.user},
                  {QStringLiteral("Initial Catalog"), QString::fromLatin1(core::kCatalog)},
                  {QStringLiteral("Data Source"), login.address + u',' + login.port}});
    return pairs;
}

ParameterList withoutPassword(const Login &login)
{
    return parameterPairs(login, false);
}

} // namespace

QString buildParameterString(const Login &login)
{
    return joinParameters(parameterPairs(login, true));
}

Connection::Connection(QObject *parent)
    : QObject(parent)
    , m_parameters(QStringLiteral("Provider=SQLOLEDB.1"))
    , m_name(QStringLiteral("tolvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Connection::~Connection()
{
    close();
}

void Connection::setParameterString(const QString &parameters)
{
    if (isOpen())
        throw Error(QStringLiteral("Operation is not allowed when the object is open."));
    m_parameters = parameters;
}

QString Connection::parameterString() const
{
    return m_parameters;
}

void Connection::setConnectTimeout(int seconds)
{
    m_timeout = seconds;
}

bool Connection::isOpen() const
{
    return m_store && m_store->isOpen();
}

RecordStore &Connection::store()
{
    // A connection closed because the server went away is opened again with its last login.
    if (!isOpen())
        open();
    return *m_store;
}

void Connection::close()
{
    // The watch looks at the driver's socket, which closing frees.
    m_odbcWatch.reset();
    m_store.reset();
}

void Connection::open(const Login &login, const ServerSettings &server)
{
    // Like any change of the parameters, refused while open.
    setParameterString(buildParameterString(login));
    m_login = login;
    m_server = std::make_unique<const ServerSettings>(server);
    open();
}

void Connection::open(const Login &login)
{
    open(login, readServerSettings());
}

namespace {

/// How libpq reaches @p servers with @p login: its own keepalives and TCP user time-out bound a
/// network path that drops silently to about the answer time-out. Nothing is set for the session
/// (no options, no SET): a connection pooler would not pass it on faithfully. The link shares the
/// connect time-out out among the servers and, of a list, looks for the one that takes writes.
LinkOpening postgresOpening(const Login &login, const ServerList &servers, int connectTimeout, int answerSeconds,
                            const ServerSettings &server)
{
    LibpqKeywords keywords{
        {"host", libpqHosts(servers)},
        {"dbname", QByteArray(core::kCatalog)},
        {"user", login.user.toUtf8()},
        {"password", login.password.toUtf8()},
        {"client_encoding", "UTF8"},
        {"keepalives", "1"},
        {"keepalives_idle", QByteArray::number(std::max(1, answerSeconds / 3))},
        {"keepalives_interval", QByteArray::number(std::max(1, answerSeconds / 6))},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", QByteArray::number(answerSeconds * 1000)},
    };
    if (const QByteArray ports = libpqPorts(servers); !ports.isEmpty())
        keywords.append({"port", ports});
    keywords.append(postgresTlsKeywords(server.tls, server.tlsRootCert));
    return {keywords, servers.size(), connectTimeout};
}

} // namespace

void Connection::open()
{
    if (isOpen())
        return;
    if (!m_login)
        throw Error(QStringLiteral("No server is named in the connection parameters"));
    const QString address = m_login->address;
    const QString portText = m_login->port;
    const QString user = m_login->user;
    const QString password = m_login->password;
    const QString catalog = QString::fromLatin1(core::kCatalog);

    close();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);

    // an empty user name is refused, where the driver would take the system's user instead.
    if (!address.trimmed().isEmpty() && user.isEmpty())
        throw Error(texts::emptyUser());

    // The servers the IP field names, each with its port or the Port field's; refused in the
    // window's words (the command line refuses a malformed list before it connects).
    const ServerList servers = parseServerList(address, portText, RefusalSurface::Window);

    // the TLS settings as this connect uses them: the root certificate found where libpq
    // looks for one, a refusal before anything is sent, and prefer's two attempts built here
    // (require, then disable only when the server offers no TLS; see the failures below).
    ServerSettings server = *m_server;
    const bool network = !servers.isEmpty();
    if (network) {
        requireOneServerUnlessPostgres(servers, server.kind);
        server.tlsRootCert = effectiveRootCert(server.tlsRootCert);
        if (const TlsRefusal refusal = tlsRefusal(server, servers, server.tlsRootCert); refusal != TlsRefusal::None)
            throw Error(tlsRefusalText(refusal, server.tls, address, RefusalSurface::Window));
    }
    const QList<TlsMode> attempts = network && server.kind != ServerKind::SqlServer
        ? tlsAttempts(server.tls, allLocalSockets(servers))
        : QList<TlsMode>{server.tls};
    server.tls = m_plainTextAttempt ? attempts.back() : attempts.front();
    m_plainText.reset();

    // The reason is the driver's own, but for the root certificate's path: it tells where the
    // site keeps its key material, and an error box is read by the accessibility tree. Under a
    // mode that asks for encryption the reason follows the mode's sentence as the driver gave
    // it; a network server is never reached in plain text instead. What the operator typed
    // comes back only through echoValue.
    const auto refused = [&](QString message) {
        if (m_kind != ServerKind::Embedded && !server.tlsRootCert.isEmpty())
            message.replace(server.tlsRootCert, QStringLiteral("<tlsRootCert>"));
        const QString lead = m_kind == ServerKind::Embedded || server.tls == TlsMode::Disable
            ? QString()
            : tlsRefusalSentence(m_server->tls);
        if (m_kind != ServerKind::Embedded) {
            QStringList typed{user, address, portText};
            for (const ServerEntry &entry : servers)
                typed.append(entry.host);
            message = echoTypedValues(message, typed);
        }
        return Error(lead + (message.isEmpty() ? QStringLiteral("The connection could not be opened") : message));
    };

    if (network && server.kind == ServerKind::PostgreSql) {
        m_kind = ServerKind::PostgreSql;
        const int answerSeconds = answerTimeoutSetting();
        const int lockMilliseconds = lockTimeoutSetting(answerSeconds);
        try {
            m_store = std::make_unique<PostgresStore>(postgresOpening(*m_login, servers, m_timeout, answerSeconds, server),
                                                      std::chrono::seconds(answerSeconds),
                                                      std::chrono::milliseconds(lockMilliseconds));
        } catch (const Error &e) {
            // prefer goes on in plain text only when the server offers no TLS at all.
            if (!m_plainTextAttempt && attempts.size() > 1 && serverLacksTls(e.message())) {
                const QScopedValueRollback<bool> plainText(m_plainTextAttempt, true);
                open();
                return;
            }
            throw refused(e.message());
        }
        // whether the connection goes without encryption, as its mode allows.
        if (allowsPlainText(m_server->tls) && !static_cast<PostgresStore &>(*m_store).encrypted())
            m_plainText = m_server->tls;
        m_parameters = joinParameters(withoutPassword(*m_login));
        ++m_generation;
        return;
    }

    QSqlDatabase db;
    QString odbcText;
    int answerSeconds = 0; // the ODBC drivers' own answer limits and the watch count the same silence
    int odbcLockMilliseconds = 0;
    QString embeddedFile;
    bool embeddedFileNew = false;
    m_photosApart = false;
    m_openingNotice.clear();
    if (address.trimmed().isEmpty()) {
        m_kind = ServerKind::Embedded;
        embeddedFile = embeddedDatabaseFile();
        embeddedFileNew = !QFileInfo::exists(embeddedFile);
        QDir().mkpath(QFileInfo(embeddedFile).absolutePath());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(embeddedFile);
        // A desk that finds the file written by another desk waits for it as for a server's answer.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qint64(answerTimeoutSetting()) * 1000));
    } else {
        m_kind = server.kind;
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
        // The drivers' own answer limits, where they have one the server cannot switch off:
        // FreeTDS's query time-out, psqlODBC's libpq keepalives.
        answerSeconds = answerTimeoutSetting();
        // Read before the opening, so that a lock time-out the answer time-out cannot hold is
        // refused with nothing opened.
        odbcLockMilliseconds = lockTimeoutSetting(answerSeconds);
        odbcText = odbcConnectionString(server.odbcDriverName(), servers.front().host, servers.front().port, catalog)
            + odbcTlsAttributes(server, psqlOdbcKeepalives(answerSeconds));
        if (server.kind == ServerKind::SqlServer)
            useFreeTdsConfiguration(withFreeTdsTimeout(freeTdsConfiguration(server.tls, server.tlsRootCert), answerSeconds));
        // Qt's driver appends a user name and password given apart unquoted, so that ";" in a
        // password would add attributes: the login goes into the text quoted instead.
        // psqlODBC reads a braced UID with its braces; FreeTDS by the ODBC rules.
        db.setDatabaseName(odbcText
                           + (server.kind == ServerKind::Odbc ? psqlOdbcLoginAttributes(user, password)
                                                                 : odbcLoginAttributes(user, password)));
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(m_timeout));
    }

    // ODBC's drivers do not give their socket: it is the TCP socket that the opening adds. One
    // ODBC opening at a time, so that another connection's socket is not taken for this one's.
    static std::mutex odbcOpening;
    std::unique_lock<std::mutex> opening(odbcOpening, std::defer_lock);
    std::set<int> socketsBefore;
    if (!odbcText.isEmpty()) {
        opening.lock();
        socketsBefore = openTcpSockets();
    }
    const bool opened = db.open();
    int odbcSocket = -1;
    if (opening.owns_lock()) {
        std::vector<int> added;
        if (opened) {
            const std::set<int> socketsAfter = openTcpSockets();
            std::set_difference(socketsAfter.begin(), socketsAfter.end(), socketsBefore.begin(), socketsBefore.end(),
                                std::back_inserter(added));
        }
        opening.unlock();
        if (added.size() == 1)
            odbcSocket = added.front();
    }
    // The driver need not hold the password once the connection is open.
    db.setPassword(QString());
    if (!odbcText.isEmpty())
        db.setDatabaseName(odbcText);
    if (!opened) {
        const QString message = sqlErrorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        if (embeddedFileNew)
            QFile::remove(embeddedFile);
        // prefer goes on in plain text only when the server offers no TLS at all.
        if (!m_plainTextAttempt && attempts.size() > 1 && serverLacksTls(message)) {
            const QScopedValueRollback<bool> plainText(m_plainTextAttempt, true);
            open();
            return;
        }
        throw refused(message);
    }
    if (m_kind == ServerKind::Embedded) {
        try {
            const EmbeddedSchema schema = prepareEmbeddedSchema(db);
            m_photosApart = schema.photosApart;
            m_openingNotice = schema.migrationNotice;
        } catch (const Error &) {
            // Nothing half-made stays behind: the next connect starts afresh, without a restart.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            if (embeddedFileNew) {
                QFile::remove(embeddedFile);
                QFile::remove(embeddedFile + QStringLiteral("-journal"));
            }
            throw;
        }
    }
    // whether the connection goes without encryption, as its mode allows.
    if (network && allowsPlainText(m_server->tls) && server.tls == TlsMode::Disable)
        m_plainText = m_server->tls;
    if (!odbcText.isEmpty())
        limitOdbcLockWait(db, m_kind, odbcLockMilliseconds);
    db = QSqlDatabase();
    m_store = std::make_unique<QtStore>(m_name, m_kind);
    // The same limits as libpq's own keepalives give PostgreSQL. The connection is used by the
    // thread that opens it, as Qt requires.
    if (odbcSocket >= 0) {
        limitSilence(odbcSocket, answerSeconds);
        m_odbcWatch = std::make_unique<OdbcWatch>(odbcSocket, gettid(), std::chrono::seconds(answerSeconds));
    }

    // Persist Security Info=False: the outward text does not keep the password.
    m_parameters = joinParameters(withoutPassword(*m_login));
    ++m_generation;
}

bool Connection::checkLost()
{
    if (!isOpen())
        return m_login.has_value();
    if (!m_store->checkLost())
        return false;
    close();
    return true;
}

} // namespace tolvane::db
