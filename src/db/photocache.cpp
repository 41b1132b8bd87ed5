/*
 * Keeps photos in a list ordered by last use, with a hash from key text to list position. Each
 * insertion or removal updates list, index and byte total together, and trim() then enforces the
 * bound from the least recently used end.
 */
#include "photocache.h"

#include <QByteArray>

namespace tolvane::db {

namespace {

// What a held photo costs beyond its bytes: the entry, its key and the index slot.
constexpr qint64 kEntryOverhead = 128;

} // namespace

PhotoCache::PhotoCache(qint64 capacity)
    : m_capacity(std::max<qint64>(0, capacity))
{
}

void PhotoCache::setCapacity(qint64 bytes)
{
    m_capacity = std::max<qint64>(0, bytes);
    trim();
}

const QVariant *PhotoCache::find(const QVariant &key)
{
    const auto found = m_index.constFind(key.toString());
    if (found == m_index.cend())
        return nullptr;
    // splice relinks the node without copying it, so the iterator stored in the index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found.value());
    return &m_entries.front().value;
}

void PhotoCache::insert(const QVariant &key, const QVariant &value)
{
    const QString name = key.toString();
    if (const auto found = m_index.constFind(name); found != m_index.cend())
        erase(found.value());
    // A null photo still costs the overhead, so held nulls count towards the bound too.
    const qint64 size = value.isValid() ? value.toByteArray().size() : 0;
    m_entries.push_front({name, value, size + kEntryOverhead});
    m_index.insert(name, m_entries.begin());
    m_bytes += m_entries.front().cost;
    trim();
}

void PhotoCache::remove(const QVariant &key)
{
    if (const auto found = m_index.constFind(key.toString()); found != m_index.cend())
        erase(found.value());
}

void PhotoCache::clear()
{
    m_entries.clear();
    m_index.clear();
    m_bytes = 0;
}

void PhotoCache::pin(const QVariant &key)
{
    m_hasPin = key.isValid() && !key.isNull();
    m_pinned = m_hasPin ? key.toString() : QString();
}

void PhotoCache::erase(Entries::iterator it)
{
    m_bytes -= it->cost;
    m_index.remove(it->key);
    m_entries.erase(it);
}

void PhotoCache::trim()
{
    auto it = m_entries.end();
    while (m_bytes > m_capacity && it != m_entries.begin()) {
        --it;
        if (m_hasPin && it->key == m_pinned)
            continue;
        // Step off the victim before erasing it; the next decrement then lands on its more
        // recently used neighbour.
        it = std::next(it);
        erase(std::prev(it));
    }
}

} // namespace tolvane::db
