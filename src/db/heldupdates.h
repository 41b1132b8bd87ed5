#pragma once

#include "core/enrolfields.h"
#include "recordvalues.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <bitset>
#include <functional>
#include <map>

namespace tolvane::db {

class Connection;

/// @brief A batch's updates on a server, held back and sent a group of rows a statement.
///
/// Each group holds updates of one shape (the columns set and compared); its statement changes
/// a row only while every compared column still holds what was read, and gives back the keys it
/// changed, so that a row another desk changed is told by its missing key. A row is held once:
/// a second write to it sends what is held first, since it compares with what the first wrote.
class HeldUpdates
{
public:
    explicit HeldUpdates(Connection *connection);

    /// Takes the quoted key column and the quoted columns of the fields.
    void useColumns(const QString &keyColumn, const std::array<QString, core::kFieldCount> &columns);
    /// Holds the update of @p original's row to @p record's typed values, comparing the columns
    /// @p compared with the values @p readValue gives; a full group is sent.
    void hold(const RecordValues &record, const RecordValues &original, const std::bitset<core::kFieldCount> &compared,
              const std::function<QVariant(int)> &readValue);
    /// Sends every held update; a statement that must see them, or the commit, comes after.
    void sendAll();
    /// Drops what is held (the batch rolled back).
    void clear();

private:
    /// @brief Updates of one shape held back, to go to the server in one statement.
    struct UpdateGroup
    {
        std::bitset<core::kFieldCount> set;
        std::bitset<core::kFieldCount> compared;
        QVariantList values; // row after row: the key, the set values, the values read
        QVariantList keys;
        QStringList records; // each row's record as a refusal names it
        qsizetype bytes = 0;
        int rows() const { return int(keys.size()); }
    };

    void send(UpdateGroup &group);

    Connection *m_connection;
    QString m_keyColumn;
    std::array<QString, core::kFieldCount> m_columns;
    std::map<quint64, UpdateGroup> m_groups; // by the shape of the write
    QSet<QString> m_keys;
};

} // namespace tolvane::db
