#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace tolvane::db {

/// @brief Values laid out as libpq takes a statement's parameters: texts in UTF-8, blobs as
/// binary, nulls as null pointers. The pointers point into this object.
class LibpqParameters
{
public:
    explicit LibpqParameters(const QVariantList &values);
    int count() const { return int(m_values.size()); }
    const char *const *values() const { return m_values.data(); }
    const int *lengths() const { return m_lengths.data(); }
    const int *formats() const { return m_formats.data(); }

private:
    std::vector<QByteArray> m_held; // the bytes the pointers point into
    std::vector<const char *> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

/// The type of a column of the PostgreSQL type @p typeOid as the program holds its values
/// (integers of up to 32 bits as int, texts and types without a reading of their own as strings).
QMetaType columnType(unsigned int typeOid);

/// The PostgreSQL type of a binary result column, or an invalid type for one this reading does
/// not decode.
QMetaType binaryColumnType(unsigned int typeOid);

/// The value of binary result bytes @p data of @p size for a column of the PostgreSQL type
/// @p typeOid; invalid for bytes that are not such a value.
QVariant binaryValue(unsigned int typeOid, const char *data, int size);

/// The value of text result bytes @p data of @p size for a column of the PostgreSQL type
/// @p typeOid, of columnType(); invalid for a text that is not such a value.
QVariant textValue(unsigned int typeOid, const char *data, int size);

} // namespace tolvane::db
