#include "groupinsert.h"

#include "bindvalues.h"
#include "connection.h"
#include "core/enrolfields.h"
#include "core/error.h"
#include "recordstore.h"
#include "rowstatements.h"

namespace tolvane::db {

namespace {

QString table()
{
    return QString::fromLatin1(core::kEnrolTable);
}

} // namespace

GroupInsert::GroupInsert(Connection *connection, const QStringList &columns, Refusal refusal)
    : m_connection(connection)
    , m_columns(columns)
    , m_refusal(std::move(refusal))
{
    if (connection->kind() != ServerKind::Embedded)
        m_groupRows = groupRowLimit(connection->kind(), int(columns.size()));
}

GroupInsert::~GroupInsert()
{
    // Answers still due are read, so that the caller's rollback comes after them.
    try {
        while (!m_sent.empty()) {
            m_sent.pop_front();
            m_connection->store().readUnit();
        }
    } catch (const Error &) {
        // The connection is gone, and with it the transaction.
    }
}

QString GroupInsert::lostConnectionMessage()
{
    return QStringLiteral("the connection to the server was lost; nothing was imported");
}

void GroupInsert::runOrFail(const QString &sql)
{
    if (!sql.isEmpty())
        m_connection->store().run({sql, {}});
}

void GroupInsert::insertRow(const QVariantList &values, qint64 tag)
{
    try {
        m_connection->store().run({buildGroupInsert(table(), m_columns, 1), values});
    } catch (const Error &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
        throw Error(m_refusal(tag, e.message()));
    }
}

void GroupInsert::add(const QVariantList &values, qint64 tag)
{
    if (m_groupRows == 1) {
        insertRow(values, tag);
        return;
    }
    m_held.values << values;
    m_held.tags << tag;
    for (const QVariant &value : values)
        m_held.bytes += valueBytes(value);
    if (m_held.tags.size() >= m_groupRows || m_held.bytes >= kGroupBytes)
        sendHeld();
}

void GroupInsert::flush()
{
    sendHeld();
    while (!m_sent.empty())
        readOldestAnswer();
}

void GroupInsert::sendHeld()
{
    if (m_held.tags.isEmpty())
        return;
    Group group = std::exchange(m_held, Group{});
    const SavepointStatements savepoint = savepointStatements(m_connection->kind());
    RecordStore &store = m_connection->store();
    try {
        store.sendUnit({{savepoint.set, {}},
                        {buildGroupInsert(table(), m_columns, int(group.tags.size())), group.values},
                        {savepoint.release, {}}});
    } catch (const Error &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
        throw;
    }
    m_sentBytes += group.bytes;
    m_sent.push_back(std::move(group));
    // A few groups ahead of their answers, fewer when they hold large photos, so that what is
    // held for a refusal stays bounded.
    const int ahead = store.unitsAhead();
    while (int(m_sent.size()) > ahead || (m_sent.size() > 1 && m_sentBytes > (ahead + 1) * kGroupBytes))
        readOldestAnswer();
}

void GroupInsert::readOldestAnswer()
{
    const Group group = std::move(m_sent.front());
    m_sent.pop_front();
    m_sentBytes -= group.bytes;
    RecordStore &store = m_connection->store();
    QString reason;
    try {
        reason = store.readUnit();
        if (reason.isEmpty())
            return;
        // The server skipped the groups after a refused one: its transaction is aborted.
        while (!m_sent.empty()) {
            m_sent.pop_front();
            store.readUnit();
        }
    } catch (const Error &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
        throw;
    }
    m_sentBytes = 0;
    refuse(group, reason);
}

void GroupInsert::refuse(const Group &group, const QString &reason)
{
    // Sent again row by row from the group's savepoint, the refused row names itself.
    runOrFail(savepointStatements(m_connection->kind()).undo);
    const qsizetype width = m_columns.size();
    for (qsizetype r = 0; r < group.tags.size(); ++r)
        insertRow(group.values.mid(r * width, width), group.tags[r]);
    throw Error(m_refusal(group.tags.first(), reason));
}

} // namespace tolvane::db
