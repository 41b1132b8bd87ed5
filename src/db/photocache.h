#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <list>

namespace tolvane::db {

/// Whether a photo read from the server goes into the cache.
enum class PhotoUse {
    Keep, ///< the operator may come back to it
    ReadOnce, ///< a walk over every record: keeping it would only push out the photos that are come back to
};

/// @brief Photos by row key, bounded in bytes: the least recently used go first, the pinned one never.
///
/// A value is the photo as the dataset holds it (an invalid variant for a null photo), so that
/// a held null is told apart from a photo not held.
class PhotoCache
{
public:
    /// The bound when no setting gives one: 64 MiB.
    static constexpr qint64 kDefaultCapacity = qint64(64) << 20;

    explicit PhotoCache(qint64 capacity = kDefaultCapacity);

    qint64 capacity() const { return m_capacity; }
    /// Sets the bound and drops what is over it at once.
    void setCapacity(qint64 bytes);
    /// Bytes held, counting a small overhead per photo.
    qint64 bytes() const { return m_bytes; }
    int count() const { return int(m_index.size()); }

    /// The photo held for @p key, marked as just used; nullptr when none is held.
    const QVariant *find(const QVariant &key);
    bool contains(const QVariant &key) const { return m_index.contains(key.toString()); }
    /// Holds @p value for @p key, replacing what was held, then drops the oldest photos over the bound.
    void insert(const QVariant &key, const QVariant &value);
    void remove(const QVariant &key);
    void clear();
    /// Keeps @p key's photo whatever the bound (the record being edited); an invalid key pins none.
    void pin(const QVariant &key);

private:
    struct Entry
    {
        QString key;
        QVariant value;
        qint64 cost = 0;
    };
    using Entries = std::list<Entry>;

    void trim();
    void erase(Entries::iterator it);

    qint64 m_capacity;
    qint64 m_bytes = 0;
    Entries m_entries; // most recently used first
    QHash<QString, Entries::iterator> m_index;
    QString m_pinned;
    bool m_hasPin = false;
};

} // namespace tolvane::db
