#include "recordstore.h"

#include "core/error.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace tolvane::db {

QString RecordStore::lostConnectionMessage()
{
    return QStringLiteral("ADOQuery1: Connection to the server was lost: this command's changes were not confirmed, "
                          "and the record being edited keeps its typed values. The next command connects again");
}

QString RecordStore::concurrencyMessage()
{
    return QStringLiteral("Another desk was changing the same records; nothing was changed. Try again.");
}

QString RecordStore::readOnlyMessage()
{
    return QStringLiteral("The server is read-only (a standby?); nothing was changed. Check the server address, or try "
                          "again after the switch.");
}

bool crossedByAnotherDesk(const QString &code)
{
    static const QStringList codes{QStringLiteral("40001"), QStringLiteral("40P01"), QStringLiteral("1205")};
    return codes.contains(code.trimmed());
}

bool lockTimedOut(const QString &code)
{
    return code.trimmed() == u"55P03";
}

QVariantList RecordStore::readPhotos(const QString &table, const QString &keyColumn, const QString &photoColumn,
                                     const QVariantList &keys)
{
    if (keys.isEmpty())
        return {};
    if (keys.size() > kPhotoGroup)
        throw Error(QStringLiteral("A group of photos holds 1 to %1 keys").arg(kPhotoGroup));
    // One statement text for every group, which a road that keeps statements prepares once: a
    // short group repeats its last key, which matches no other row.
    QStringList marks;
    QVariantList params;
    for (int i = 0; i < kPhotoGroup; ++i) {
        marks << QStringLiteral("?");
        params << keys.at(std::min(i, int(keys.size()) - 1));
    }
    const BoundStatement statement{QStringLiteral("SELECT ") + keyColumn + QStringLiteral(", ") + photoColumn
                                       + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + keyColumn
                                       + QStringLiteral(" IN (") + marks.join(u',') + u')',
                                   params};
    QHash<QString, QVariant> byKey;
    byKey.reserve(keys.size());
    {
        const std::unique_ptr<RowSource> rows = openRows(statement);
        while (rows->next())
            byKey.insert(rows->value(0).toString(), rows->value(1));
    }
    // In the caller's order, which need not be the server's: a sheet asks in chair order.
    QVariantList photos;
    photos.reserve(keys.size());
    for (const QVariant &key : keys)
        photos << byKey.value(key.toString());
    return photos;
}

void RecordStore::runBatch(const std::function<void()> &walk)
{
    begin();
    try {
        walk();
        commit();
    } catch (...) {
        rollback();
        if (checkLost())
            throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
        throw;
    }
}

} // namespace tolvane::db
