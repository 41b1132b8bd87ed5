/*
 * Steps a 32-bit seed and returns 15 of its upper bits; equal seeds give equal sequences.
 */
#include "random.h"

#include <QDateTime>

namespace tolvane::exam {

LcgRandom LcgRandom::seededNow()
{
    return LcgRandom(static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch()));
}

int LcgRandom::draw()
{
    m_seed = m_seed * 214013u + 2531011u;
    return static_cast<int>((m_seed >> 16) & 0x7fffu);
}

} // namespace tolvane::exam
