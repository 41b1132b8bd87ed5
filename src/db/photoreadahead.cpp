/*
 * Swaps in a whole new group; QHash::value gives an invalid QVariant for unread keys, so holds()
 * stays true for them.
 */
#include "photoreadahead.h"

namespace tolvane::db {

void PhotoReadAhead::fill(const QVariantList &keys, const QHash<QString, QVariant> &read)
{
    m_photos.clear();
    m_photos.reserve(keys.size());
    for (const QVariant &key : keys) {
        const QString text = key.toString();
        m_photos.insert(text, read.value(text));
    }
}

} // namespace tolvane::db
