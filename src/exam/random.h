#pragma once

#include <cstdint>

namespace tolvane::exam {

/// @brief A source of draws from 0 to 32767, so the seat shuffle can be driven by the clock or by a test.
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    /// The next draw, 0 … 32767 inclusive.
    virtual int draw() = 0;
};

/// @brief The classic linear congruential generator: seed = seed·214013 + 2531011, draw = bits 16…30.
class LcgRandom : public RandomSource
{
public:
    explicit LcgRandom(std::uint32_t seed)
        : m_seed(seed)
    {
    }

    /// A generator seeded with the current time in whole seconds.
    static LcgRandom seededNow();

    int draw() override;

private:
    std::uint32_t m_seed; // unsigned so the multiplication wraps without undefined behaviour
};

} // namespace tolvane::exam
