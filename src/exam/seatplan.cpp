#include "seatplan.h"

#include "random.h"

#include "core/error.h"
#include "core/textwidth.h"

#include <QLocale>

#include <cmath>
#include <utility>

namespace tolvane::exam {

namespace {

constexpr int kExamNumberWidth = 50;

} // namespace

double SeatPlan::readRoomSize(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    // "nan", "inf" and "-inf" read as numbers but are no room size: every comparison with them
    // would put all candidates into one room.
    if (!ok || !std::isfinite(value))
        throw Error(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                        .arg(QStringLiteral("String"), QStringLiteral("Double")));
    return value;
}

SeatPlan::SeatPlan(int n, const QString &roomSizeText)
    : m_room(static_cast<std::size_t>(n < 0 ? 0 : n) + 1, 0)
    , m_chair(m_room.size(), 0)
{
    n = count();
    if (n == 0)
        return; // the room size is never looked at

    // Read once, at the first comparison; both loops compare against the same value.
    const double size = readRoomSize(roomSizeText);

    int room = 1;
    int seatsTaken = 1;
    for (int k = 1; k <= n; ++k) {
        m_room[k] = room;
        ++seatsTaken;
        if (seatsTaken > size) {
            seatsTaken = 1;
            ++room;
        }
    }

    int chair = 1;
    for (int k = 1; k <= n; ++k) {
        m_chair[k] = chair;
        ++chair;
        if (chair > size)
            chair = 1;
    }
}

void SeatPlan::shuffle(RandomSource &rng)
{
    const int n = count();
    if (n < 2)
        return;
    for (int i = 1; i <= n - 1; ++i) {
        const int d = rng.draw();
        // The partner always lies strictly after i: one single cycle over all positions.
        const int m = i + 1 + (d % (n - i));
        std::swap(m_room[i], m_room[m]);
        std::swap(m_chair[i], m_chair[m]);
    }
}

QString SeatPlan::examNumber(const QString &year, int room, int chair)
{
    const QString number = year + QLatin1String("000") + QString::number(room) + QLatin1String("000")
                           + QString::number(chair);
    return core::cutToWidth(number, kExamNumberWidth);
}

} // namespace tolvane::exam
