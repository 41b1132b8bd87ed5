#pragma once

#include "db/connection.h"
#include "db/qtstore.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <stdexcept>

namespace tolvane::bench {

/// A Qt connection of the benchmark's own to the database @p connection reaches as @p login,
/// for filling the table before the timing: the embedded database's own connection, else one
/// through Qt's PostgreSQL driver, which the program itself no longer uses.
inline QSqlDatabase setupDatabase(db::Connection &connection, const db::Login &login)
{
    if (auto *qt = dynamic_cast<db::QtStore *>(&connection.store()))
        return qt->database();
    const QString name = QStringLiteral("bench-setup");
    QSqlDatabase database = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    database.setHostName(login.address);
    database.setPort(login.port.toInt());
    database.setUserName(login.user);
    database.setPassword(login.password);
    database.setDatabaseName(QStringLiteral("Kavrel"));
    if (!database.isOpen() && !database.open())
        throw std::runtime_error(database.lastError().text().toStdString());
    return database;
}

} // namespace tolvane::bench
