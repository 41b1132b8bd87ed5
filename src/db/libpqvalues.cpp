#include "libpqvalues.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace tolvane::db {

namespace {

// The type identifiers of PostgreSQL's built-in types (its catalogue pg_type), fixed for ever.
constexpr unsigned int kBool = 16;
constexpr unsigned int kBytea = 17;
constexpr unsigned int kInt8 = 20;
constexpr unsigned int kInt2 = 21;
constexpr unsigned int kInt4 = 23;
constexpr unsigned int kName = 19;
constexpr unsigned int kText = 25;
constexpr unsigned int kJson = 114;
constexpr unsigned int kXml = 142;
constexpr unsigned int kUnknown = 705;
constexpr unsigned int kOid = 26;
constexpr unsigned int kFloat4 = 700;
constexpr unsigned int kFloat8 = 701;
constexpr unsigned int kBpchar = 1042;
constexpr unsigned int kVarchar = 1043;
constexpr unsigned int kDate = 1082;
constexpr unsigned int kTime = 1083;
constexpr unsigned int kTimestamp = 1114;
constexpr unsigned int kTimestampTz = 1184;
constexpr unsigned int kTimeTz = 1266;
constexpr unsigned int kNumeric = 1700;

/// A big-endian integer of @p bytes bytes.
qint64 bigEndian(const char *data, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | quint8(data[i]);
    // Sign-extended from its width.
    const int unused = 64 - 8 * bytes;
    return qint64(value << unused) >> unused;
}

} // namespace

LibpqParameters::LibpqParameters(const QVariantList &values)
    : m_held(static_cast<size_t>(values.size()))
    , m_values(static_cast<size_t>(values.size()), nullptr)
    , m_lengths(static_cast<size_t>(values.size()), 0)
    , m_formats(static_cast<size_t>(values.size()), 0)
{
    for (size_t i = 0; i < m_held.size(); ++i) {
        const QVariant &value = values.at(qsizetype(i));
        if (!value.isValid() || value.isNull())
            continue;
        if (value.typeId() == QMetaType::QByteArray) {
            m_held[i] = value.toByteArray(); // shares the bytes, copies none
            m_formats[i] = 1;
        } else {
            m_held[i] = value.toString().toUtf8();
        }
        m_values[i] = m_held[i].constData();
        m_lengths[i] = int(m_held[i].size());
    }
}

QMetaType columnType(unsigned int typeOid)
{
    switch (typeOid) {
    case kBool:
        return QMetaType::fromType<bool>();
    case kBytea:
        return QMetaType::fromType<QByteArray>();
    case kInt8:
        return QMetaType::fromType<qlonglong>();
    case kInt2:
    case kInt4:
    case kOid:
        return QMetaType::fromType<int>();
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QMetaType::fromType<double>();
    case kDate:
        return QMetaType::fromType<QDate>();
    case kTime:
    case kTimeTz:
        return QMetaType::fromType<QTime>();
    case kTimestamp:
    case kTimestampTz:
        return QMetaType::fromType<QDateTime>();
    default:
        return QMetaType::fromType<QString>();
    }
}

QMetaType binaryColumnType(unsigned int typeOid)
{
    switch (typeOid) {
    case kBool:
    case kBytea:
    case kInt8:
    case kInt2:
    case kInt4:
    case kName:
    case kText:
    case kJson:
    case kXml:
    case kUnknown:
    case kBpchar:
    case kVarchar:
        return columnType(typeOid);
    default:
        return {};
    }
}

QVariant binaryValue(unsigned int typeOid, const char *data, int size)
{
    switch (typeOid) {
    case kBool:
        return size == 1 ? QVariant(data[0] != 0) : QVariant();
    case kBytea:
        return QByteArray(data, size);
    case kInt8:
        return size == 8 ? QVariant(qlonglong(bigEndian(data, 8))) : QVariant();
    case kInt4:
        return size == 4 ? QVariant(int(bigEndian(data, 4))) : QVariant();
    case kInt2:
        return size == 2 ? QVariant(int(bigEndian(data, 2))) : QVariant();
    // Their binary form is their text.
    case kName:
    case kText:
    case kJson:
    case kXml:
    case kUnknown:
    case kBpchar:
    case kVarchar:
        return QString::fromUtf8(data, size);
    default:
        return {};
    }
}

QVariant textValue(unsigned int typeOid, const char *data, int size)
{
    const QByteArray text = QByteArray::fromRawData(data, size);
    bool ok = true;
    QVariant value;
    switch (columnType(typeOid).id()) {
    case QMetaType::Bool:
        return text == "t" ? QVariant(true) : text == "f" ? QVariant(false) : QVariant();
    case QMetaType::LongLong:
        value = text.toLongLong(&ok);
        break;
    case QMetaType::Int:
        value = text.toInt(&ok);
        break;
    case QMetaType::Double:
        value = text.toDouble(&ok);
        break;
    case QMetaType::QByteArray: {
        // The server's hex output: "\x" and two digits a byte.
        if (!text.startsWith("\\x") || size % 2 != 0)
            return {};
        const QByteArray decoded = QByteArray::fromHex(text.mid(2));
        return decoded.size() * 2 == size - 2 ? QVariant(decoded) : QVariant();
    }
    case QMetaType::QDate:
        value = QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
        ok = value.toDate().isValid();
        break;
    case QMetaType::QTime:
        value = QTime::fromString(QString::fromLatin1(text.left(15)), Qt::ISODateWithMs);
        ok = value.toTime().isValid();
        break;
    case QMetaType::QDateTime:
        value = QDateTime::fromString(QString::fromLatin1(text).replace(u' ', u'T'), Qt::ISODateWithMs);
        ok = value.toDateTime().isValid();
        break;
    default:
        return QString::fromUtf8(data, size);
    }
    return ok ? value : QVariant();
}

} // namespace tolvane::db
