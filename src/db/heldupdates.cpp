#include "heldupdates.h"

#include "bindvalues.h"
#include "connection.h"
#include "core/error.h"
#include "recordstore.h"
#include "rowstatements.h"
#include "rowwriter.h"

namespace tolvane::db {

using core::enrolFields;
using core::kFieldCount;

HeldUpdates::HeldUpdates(Connection *connection)
    : m_connection(connection)
{
}

void HeldUpdates::useColumns(const QString &keyColumn, const std::array<QString, kFieldCount> &columns)
{
    m_keyColumn = keyColumn;
    m_columns = columns;
}

void HeldUpdates::clear()
{
    m_groups.clear();
    m_keys.clear();
}

void HeldUpdates::hold(const RecordValues &record, const RecordValues &original,
                       const std::bitset<kFieldCount> &compared, const std::function<QVariant(int)> &readValue)
{
    const auto &fields = enrolFields();
    const QString keyText = original.key.toString();
    // The second write to a row compares with what the first wrote: that must be on the server.
    if (m_keys.contains(keyText))
        sendAll();
    UpdateGroup &group = m_groups[updateShape(record.changed, compared, {})];
    group.set = record.changed;
    group.compared = compared;
    group.values << original.key;
    for (int f = 0; f < kFieldCount; ++f) {
        if (record.changed.test(size_t(f))) {
            group.values << bindable(fields[f].kind, record.values[f]);
            group.bytes += valueBytes(record.values[f]);
        }
    }
    for (int f = 0; f < kFieldCount; ++f) {
        if (compared.test(size_t(f))) {
            const QVariant read = readValue(f);
            group.values << bindable(fields[f].kind, read);
            group.bytes += valueBytes(read);
        }
    }
    group.keys << original.key;
    group.records << RowWriter::recordName(original.values);
    m_keys.insert(keyText);
    const int perRow = 1 + int(record.changed.count() + compared.count());
    if (group.rows() >= groupRowLimit(m_connection->kind(), perRow) || group.bytes >= kGroupBytes)
        send(group);
}

void HeldUpdates::send(UpdateGroup &group)
{
    if (group.rows() == 0)
        return;
    // The group leaves the hold whatever the server answers: on an error the batch rolls back.
    UpdateGroup sent = std::move(group);
    group = UpdateGroup{};
    for (const QVariant &key : std::as_const(sent.keys))
        m_keys.remove(key.toString());

    const auto &fields = enrolFields();
    QList<GroupColumn> set;
    QList<GroupColumn> compared;
    for (int f = 0; f < kFieldCount; ++f) {
        if (sent.set.test(size_t(f)))
            set.append({m_columns[f], fields[f].kind});
        if (sent.compared.test(size_t(f)))
            compared.append({m_columns[f], fields[f].kind});
    }
    const ServerKind kind = m_connection->kind();
    const int rows = sent.rows();
    const QString sql = buildGroupUpdate(kind, QString::fromLatin1(core::kEnrolTable), m_keyColumn, set, compared, rows);
    const StatementResult result = m_connection->store().run({sql, sent.values});
    QSet<QString> changed;
    for (const QVariantList &row : result.rows)
        changed.insert(row.value(0).toString());
    // A key that did not come back is a row another desk changed or removed since it was read.
    for (int r = 0; r < rows; ++r) {
        if (!changed.contains(sent.keys[r].toString()))
            throw Error(RowWriter::conflictMessage(sent.records[r]), ErrorKind::Conflict);
    }
}

void HeldUpdates::sendAll()
{
    for (auto &[shape, group] : m_groups)
        send(group);
    m_groups.clear();
}

} // namespace tolvane::db
