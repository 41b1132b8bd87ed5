/*
 * Packs strings end to end into UTF-8 blocks and finds each again by its start position alone; no
 * lengths are stored. Indexes follow the order of the add() calls that returned Done.
 */
#include "sharedstrings.h"

namespace tolvane::io {

namespace {

constexpr qsizetype kBlock = 1024 * 1024;

} // namespace

SharedStrings::Added SharedStrings::add(QStringView text)
{
    if (size() >= kMaxSharedStrings)
        return Added::TooMany;
    const QByteArray utf8 = text.toUtf8();
    // Both refusals come before any member changes, so a refused text leaves the table as it was.
    if (m_bytes + utf8.size() > kMaxSharedBytes || utf8.size() > kBlock)
        return Added::TooMuchText;
    if (m_blocks.empty() || m_blocks.back().size() + utf8.size() > kBlock) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(kBlock);
    }
    QByteArray &block = m_blocks.back();
    // With 10 bytes in the second block the start is 1048576 + 10 = 1048586, which at() splits
    // into block 1, offset 10.
    m_starts.push_back(quint32((m_blocks.size() - 1) * kBlock + block.size()));
    block += utf8;
    m_bytes += utf8.size();
    return Added::Done;
}

QString SharedStrings::at(qsizetype index) const
{
    const quint32 start = m_starts[size_t(index)];
    const qsizetype block = start / kBlock;
    const qsizetype offset = start % kBlock;
    // A string ends where the next one starts in its block, or at the block's end.
    qsizetype end = m_blocks[size_t(block)].size();
    if (index + 1 < size() && m_starts[size_t(index + 1)] / kBlock == quint32(block))
        end = m_starts[size_t(index + 1)] % kBlock;
    return QString::fromUtf8(m_blocks[size_t(block)].constData() + offset, end - offset);
}

} // namespace tolvane::io
