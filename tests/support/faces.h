#pragma once

#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane::test {

/// The face fixture @p name in tests/photo/faces (made by scripts/make-face-fixtures.py).
inline QString faceFixture(const QString &name)
{
    return qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/photo/faces/") + name;
}

/// The face fixture @p name as a picture; null when it cannot be read.
inline QImage faceFixtureImage(const QString &name)
{
    return QImage(faceFixture(name));
}

/// @brief One row of the fixtures' manifest: a picture, the base picture it was moved from, how, and what it holds.
struct FaceFixtureRow
{
    QString file;
    QString base;
    double scale = 1;
    int dx = 0;
    int dy = 0;
    int faces = 0;
    bool atEdge = false;
};

/// The rows of tests/photo/faces/manifest.csv; empty when it cannot be read.
inline QList<FaceFixtureRow> faceFixtureRows()
{
    QList<FaceFixtureRow> rows;
    QFile file(faceFixture(QStringLiteral("manifest.csv")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    file.readLine(); // the headings
    while (!file.atEnd()) {
        const QStringList cells = QString::fromUtf8(file.readLine()).trimmed().split(u',');
        if (cells.size() != 7)
            continue;
        rows << FaceFixtureRow{cells[0], cells[1], cells[2].toDouble(), cells[3].toInt(), cells[4].toInt(),
                               cells[5].toInt(), cells[6] == u"1"};
    }
    return rows;
}

} // namespace tolvane::test
