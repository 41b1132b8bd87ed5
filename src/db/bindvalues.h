#pragma once

#include "core/enrolfields.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace tolvane::db {

// Values as the statements of a group bind them, and what they weigh in memory.

inline bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Servers need a typed null for some columns (a blob in particular).
inline QVariant bindable(core::FieldKind kind, const QVariant &value)
{
    if (!isNullValue(value))
        return value;
    switch (kind) {
    case core::FieldKind::Text:
        return QVariant(QMetaType::fromType<QString>());
    case core::FieldKind::Integer:
        return QVariant(QMetaType::fromType<int>());
    case core::FieldKind::Blob:
        return QVariant(QMetaType::fromType<QByteArray>());
    }
    return {};
}

// A group is sent once its values hold this many bytes, so that photos do not pile up in memory.
constexpr qsizetype kGroupBytes = qsizetype(2) * 1024 * 1024;

inline qsizetype valueBytes(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().size();
    if (value.typeId() == QMetaType::QString)
        return 2 * value.toString().size();
    return 8;
}

} // namespace tolvane::db
