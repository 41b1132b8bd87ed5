#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <deque>
#include <vector>

namespace tolvane::io {

/// The most text a workbook's shared-string table may hold, in bytes of UTF-8.
inline constexpr qint64 kMaxSharedBytes = qint64(16) * 1024 * 1024;
/// The most strings a workbook's shared-string table may hold.
inline constexpr qint64 kMaxSharedStrings = qint64(2) * 1024 * 1024;

/// @brief A workbook's shared-string table, kept compact: the texts in UTF-8 in blocks of 1 MiB
/// (none is copied as the table grows) and four bytes of index a string, within fixed bounds.
class SharedStrings
{
public:
    /// How an add() went.
    enum class Added { Done, TooMuchText, TooMany };

    /// Appends @p text (at most one block long); refused when it would pass a bound.
    Added add(QStringView text);
    qsizetype size() const { return qsizetype(m_starts.size()); }
    /// String @p index (0 ≤ index < size()).
    QString at(qsizetype index) const;

private:
    std::vector<QByteArray> m_blocks;
    std::deque<quint32> m_starts; ///< block × block size + offset
    qint64 m_bytes = 0;
};

} // namespace tolvane::io
