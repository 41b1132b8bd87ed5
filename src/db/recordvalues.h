#pragma once

#include "core/enrolfields.h"

#include <QVariant>

#include <array>
#include <bitset>

namespace tolvane::db {

/// @brief One record of the enrolment dataset as held on the desk: its key, values and what was typed.
struct RecordValues
{
    QVariant key;
    std::array<QVariant, core::kFieldCount> values;
    bool photoLoaded = false;
    std::bitset<core::kFieldCount> changed;
    bool insertUnconfirmed = false; ///< sent once, but the connection was lost before the server answered
};

} // namespace tolvane::db
