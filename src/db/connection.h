#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace tolvane::db {

/// Which server a connection reaches.
enum class ServerKind {
    Embedded,   ///< the SQLite file of this machine
    PostgreSql, ///< PostgreSQL through its native client
    SqlServer,  ///< SQL Server through ODBC (FreeTDS)
    Odbc,       ///< another ODBC driver whose server speaks PostgreSQL's SQL (psqlODBC)
};

/// @brief The enrolment database connection (`ADOConnection1`): parameter string in, one open QSqlDatabase out.
///
/// The parameter string is the OLE DB form the connect command builds. An empty
/// server address opens the embedded SQLite database; any other address reaches
/// PostgreSQL, or SQL Server through ODBC when the program's settings ask for it.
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

    /// Opens with the held parameters; throws the server's or driver's error. Does nothing when open.
    void open();
    void close();
    bool isOpen() const;

    ServerKind kind() const { return m_kind; }
    /// The open database; invalid while closed.
    QSqlDatabase database() const;

private:
    QString m_parameters;
    int m_timeout = 15;
    ServerKind m_kind = ServerKind::Embedded;
    QString m_name; // QSqlDatabase connection name, unique per instance
};

} // namespace tolvane::db
