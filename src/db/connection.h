#pragma once

#include "serverkind.h"
#include "tls.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane::db {

struct ServerSettings;
class OdbcWatch;
class RecordStore;

/// @brief What the operator typed into the connection group.
struct Login
{
    QString user;
    QString password;
    QString address;
    QString port;
};

/// The OLE DB parameter string that describes @p login: the connection's outward text.
QString buildParameterString(const Login &login);

/// @brief The enrolment database connection (`ADOConnection1`): a login in, one open record store out.
///
/// The parameter string is the connection's outward description in OLE DB form; the
/// driver takes its values from the login itself. An empty server address opens the
/// embedded SQLite database; any other address reaches the server that the server settings
/// name: PostgreSQL, or SQL Server or another server through ODBC. The road is chosen once,
/// when the connection opens: every statement goes through its record store.
class Connection : public QObject
{
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    /// Refused while the connection is open, as the data-access layer refuses it.
    void setParameterString(const QString &parameters);
    /// The parameters as held; the password is gone once the connection has opened.
    QString parameterString() const;
    void setConnectTimeout(int seconds);
    int connectTimeout() const { return m_timeout; }

    /// Opens with @p login and describes it in the parameter string; throws the server's or
    /// driver's error, or the refusal of a parameter change while open. The parameter string
    /// drops the password once open; the connection keeps the login in memory to reconnect.
    /// @p server says how a network server is reached; it is kept with the login for reopening.
    void open(const Login &login, const ServerSettings &server);
    /// Opens with @p login and the server settings of the environment and settings file.
    void open(const Login &login);
    /// Opens again with the login and server settings of the last open; throws when none was given.
    void open();
    void close();
    bool isOpen() const;

    /// After a statement failed: whether the server has gone away. A lost connection is closed,
    /// so that the next command opens it again with the last login.
    bool checkLost();
    /// Counts the successful opens.
    quint64 generation() const { return m_generation; }

    ServerKind kind() const { return m_kind; }
    /// The TLS mode as set when the open connection goes without encryption (disable, or prefer
    /// to a server that offers none); nothing when it is encrypted or reaches the embedded database.
    std::optional<TlsMode> plainTextMode() const { return m_plainText; }
    /// Whether the embedded database keeps its photos apart from the records (see embeddedschema.h).
    bool photosApart() const { return m_photosApart; }
    /// What the last open did that the command line tells: an embedded database's migration.
    QString openingNotice() const { return m_openingNotice; }
    /// The record store of the open connection; a connection closed because the server went
    /// away is opened again first, with the last login. Throws when it cannot be opened.
    RecordStore &store();

private:
    QString m_parameters;
    // The last login, password included, kept in memory only, to reconnect after the server dropped.
    std::optional<Login> m_login;
    std::unique_ptr<const ServerSettings> m_server; // with the login, for reopening
    quint64 m_generation = 0;
    int m_timeout = 15;
    ServerKind m_kind = ServerKind::Embedded;
    std::optional<TlsMode> m_plainText;
    bool m_plainTextAttempt = false; // prefer's second attempt, without encryption, is under way
    bool m_photosApart = false;
    QString m_openingNotice;
    QString m_name; // Qt's connection name for the embedded database and ODBC, unique per instance
    std::unique_ptr<RecordStore> m_store;
    // The ODBC road's last resort against a silent server; lives only while the connection is open.
    std::unique_ptr<OdbcWatch> m_odbcWatch;
};

} // namespace tolvane::db
