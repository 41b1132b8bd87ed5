#pragma once

namespace tolvane::db {

/// Which server a connection reaches.
enum class ServerKind {
    Embedded,   ///< the SQLite file of this machine
    PostgreSql, ///< PostgreSQL through its native client
    SqlServer,  ///< SQL Server through ODBC (FreeTDS)
    Odbc,       ///< another ODBC driver whose server speaks PostgreSQL's SQL (psqlODBC)
};

} // namespace tolvane::db
