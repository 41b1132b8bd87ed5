#pragma once

#include "ticketpainter.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace tolvane::db {
class Dataset;
}

namespace tolvane::report {

/// @brief A dataset's saved records as they are at construction: key, display texts and values of chosen fields, in walk order.
///
/// Photos are not copied: each is asked of the dataset by key when needed, through its photo
/// cache (a keyless table's photos come with the snapshot). A closed dataset gives no records.
/// The dataset's cursor is not moved.
class RecordSnapshot
{
public:
    /// Takes the display texts of @p textFields and the values of @p valueFields of every record.
    RecordSnapshot(db::Dataset *dataset, const QStringList &textFields, const QStringList &valueFields = {});

    int size() const { return int(m_records.size()); }
    /// The texts and photo of record @p index; empty for an index out of range. Photos read by
    /// key come a group at a time, in the order of the photo order from @p index on.
    TicketData data(int index) const;
    /// The order in which data() will be asked for the records (a sheet's chair order, say), so
    /// that their photos are read a group a round trip in that order; the snapshot's own by default.
    void setPhotoOrder(const std::vector<int> &order);
    /// Display text of the @p field -th of the text fields of record @p index.
    const QString &text(int index, int field) const { return m_records[size_t(index)].texts[field]; }
    /// Value of the @p field -th of the value fields of record @p index.
    const QVariant &value(int index, int field) const { return m_records[size_t(index)].values[field]; }

private:
    QByteArray photoAhead(int index) const;

    struct Record
    {
        QVariant key;
        QStringList texts;   // in the order of m_textFields
        QVariantList values; // in the order of the value fields
        QByteArray photo;    // keyless tables only
    };

    QPointer<db::Dataset> m_dataset;
    QStringList m_textFields;
    bool m_photosByKey = false;
    std::vector<Record> m_records;
    std::vector<int> m_order;        // the photo order: record indexes
    std::vector<int> m_placeInOrder; // each record's place in m_order
    mutable QHash<int, QByteArray> m_ahead; // photos read ahead, by record index, each taken once
};

} // namespace tolvane::report
