#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>

namespace tolvane::db {

class Connection;

/// @brief Inserts many rows of the same columns inside the caller's transaction: a group of rows
/// a statement on a server, a statement a row on the embedded database.
///
/// A row the server refuses is named through @p refusal from the tag it was added with, as if
/// the rows had been sent one by one: a refused group is undone to its savepoint and sent again
/// row by row to find it. Where the record store sends ahead (PostgreSQL), the groups go a few
/// ahead of their answers, so that the desk reads the next rows while the server writes.
class GroupInsert
{
public:
    using Refusal = std::function<QString(qint64 tag, const QString &reason)>;

    GroupInsert(Connection *connection, const QStringList &columns, Refusal refusal);
    ~GroupInsert();
    GroupInsert(const GroupInsert &) = delete;
    GroupInsert &operator=(const GroupInsert &) = delete;

    /// Adds one row of values in the order of the columns; a full group is sent.
    void add(const QVariantList &values, qint64 tag);
    /// Sends the rows still held and waits until the server has taken every row sent.
    void flush();

    /// The text of the error raised when the server went away during the inserts.
    static QString lostConnectionMessage();

private:
    /// @brief A group of rows: their values row after row, and each row's tag.
    struct Group
    {
        QVariantList values;
        QList<qint64> tags;
        qsizetype bytes = 0;
    };

    void sendHeld();
    void readOldestAnswer();
    [[noreturn]] void refuse(const Group &group, const QString &reason);
    void insertRow(const QVariantList &values, qint64 tag);
    void runOrFail(const QString &sql);

    Connection *m_connection;
    QStringList m_columns;
    Refusal m_refusal;
    int m_groupRows = 1;
    Group m_held;
    qsizetype m_sentBytes = 0;  // of the groups in m_sent
    std::deque<Group> m_sent; // sent ahead, oldest first, their answers not read yet
};

} // namespace tolvane::db
