#pragma once

#include "testdb.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tolvane::test {

/// @brief A candidate's row for seeding a test table: only the columns given are written, the others stay NULL.
struct Candidate
{
    QString name = {};
    QString examNumber = {};
    std::optional<int> room = {};
    std::optional<int> chair = {};
    QString examTime = {};
    QString idCard = {};
    QString sex = {};
    QByteArray photo = {};

    /// The row as column values; a null text or photo leaves its column out.
    QVariantMap row() const
    {
        QVariantMap values;
        const auto text = [&values](const char *column, const QString &value) {
            if (!value.isNull())
                values.insert(QLatin1StringView(column), value);
        };
        text("Name", name);
        text("ExamNumber", examNumber);
        text("ExamTime", examTime);
        text("IDCard", idCard);
        text("Sex", sex);
        if (room)
            values.insert(QStringLiteral("ExamRoom"), *room);
        if (chair)
            values.insert(QStringLiteral("ExamChair"), *chair);
        if (!photo.isNull())
            values.insert(QStringLiteral("Photo"), photo);
        return values;
    }
};

/// Inserts @p candidates in order, each as one row.
inline void seedCandidates(const TestDatabase &tdb, const QList<Candidate> &candidates)
{
    for (const Candidate &candidate : candidates)
        tdb.insertRow(candidate.row());
}

/// Inserts one row a name, in order, with only Name set.
inline void seedNames(const TestDatabase &tdb, const QStringList &names)
{
    for (const QString &name : names)
        tdb.insertRow({{QStringLiteral("Name"), name}});
}

/// "<prefix>1" to "<prefix><count>".
inline QStringList numberedNames(const QString &prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << prefix + QString::number(i);
    return names;
}

} // namespace tolvane::test
