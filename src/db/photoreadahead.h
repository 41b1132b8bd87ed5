#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace tolvane::db {

/// @brief The photos of the records a walk comes to next, read by key as one group, each handed out once.
///
/// A walk that prints every record reads a group of photos in one statement instead of one
/// statement a record; only one group is held, and a photo leaves it when it is taken, so the
/// walk's memory stays bounded by the group.
class PhotoReadAhead
{
public:
    /// Whether a photo for @p key is held (a null one included).
    bool holds(const QVariant &key) const { return m_photos.contains(key.toString()); }
    /// Hands out the photo held for @p key and lets go of it; invalid when none is held or the row
    /// was gone when the group was read.
    QVariant take(const QVariant &key) { return m_photos.take(key.toString()); }
    /// Holds, in place of what was held, a photo for each of @p keys: its value in @p read (by
    /// key's text), or an invalid one for a key that @p read lacks.
    void fill(const QVariantList &keys, const QHash<QString, QVariant> &read);
    void clear() { m_photos.clear(); }
    int count() const { return int(m_photos.size()); }

private:
    QHash<QString, QVariant> m_photos;
};

} // namespace tolvane::db
