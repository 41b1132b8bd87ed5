#include "random.h"

#include <QDateTime>

#include <stdexcept>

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

int FixedDraws::draw()
{
    if (m_next >= m_draws.size())
        throw std::out_of_range("FixedDraws: no draw left");
    return m_draws.at(m_next++);
}

} // namespace tolvane::exam
