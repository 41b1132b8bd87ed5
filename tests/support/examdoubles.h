#pragma once

#include "exam/random.h"

#include <QList>

#include <stdexcept>

namespace tolvane::test {

/// @brief Hands out a fixed list of draws in order, for tests that need an exact arrangement.
class FixedDraws : public exam::RandomSource
{
public:
    explicit FixedDraws(QList<int> draws)
        : m_draws(std::move(draws))
    {
    }

    /// Throws std::out_of_range once the list is used up, so a surplus draw cannot pass unnoticed.
    int draw() override
    {
        if (m_next >= m_draws.size())
            throw std::out_of_range("FixedDraws: no draw left");
        return m_draws.at(m_next++);
    }
    int drawsMade() const { return m_next; }

private:
    QList<int> m_draws;
    int m_next = 0;
};

} // namespace tolvane::test
