#pragma once

#include <QString>

#include <vector>

namespace tolvane::exam {

class RandomSource;

/// @brief Rooms and chairs for n records: laid out room by room up to the room size, then dealt out in one random cycle.
///
/// Positions are 1-based as in the walk over the records; entry 0 of each
/// array is kept but never used.
class SeatPlan
{
public:
    /// Lays out the pairs of positions 1 … n. The room size is read only when n ≥ 1;
    /// a text that is no number throws the conversion error.
    SeatPlan(int n, const QString &roomSizeText);

    int count() const { return static_cast<int>(m_room.size()) - 1; }
    int room(int position) const { return m_room.at(position); }
    int chair(int position) const { return m_chair.at(position); }

    /// Sattolo's shuffle over both arrays with the same swaps: exactly n − 1 draws, none for n < 2.
    void shuffle(RandomSource &rng);

    /// The room-size text read as a number: the user's locale first, then the plain form.
    static double readRoomSize(const QString &text);

    /// year, "000", room, "000", chair, cut to the width of `ExamNumber`.
    static QString examNumber(const QString &year, int room, int chair);

private:
    std::vector<int> m_room;
    std::vector<int> m_chair;
};

} // namespace tolvane::exam
