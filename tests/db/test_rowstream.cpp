// A statement's rows streamed front to back through the record store: the values libpq's binary
// and text results give, against what Qt's driver gives for the same rows, on every server.

#include "db/connection.h"
#include "db/libpqvalues.h"
#include "db/recordstore.h"
#include "servertest.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

/// @brief The binary values of PostgreSQL's columns as Qt's driver gives them, and a stream's
/// rows against Qt's own reading.
class TestRowStream : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:
    void binaryValues_data()
    {
        QTest::addColumn<unsigned int>("typeOid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVariant>("expected"); // invalid: not decoded
        QTest::newRow("integer") << 23u << QByteArray("\x00\x00\x01\x2c", 4) << QVariant(300);
        QTest::newRow("negative integer") << 23u << QByteArray("\xff\xff\xff\xfe", 4) << QVariant(-2);
        QTest::newRow("small integer") << 21u << QByteArray("\xff\x9c", 2) << QVariant(-100);
        QTest::newRow("big integer") << 20u << QByteArray("\x00\x00\x00\x02\x54\x0b\xe4\x00", 8)
                                     << QVariant(qlonglong(10000000000LL));
        QTest::newRow("integer of a wrong width") << 23u << QByteArray("\x01\x2c", 2) << QVariant();
        QTest::newRow("small integer of a wrong width") << 21u << QByteArray("\x00\x00\x01\x2c", 4) << QVariant();
        QTest::newRow("varchar") << 1043u << QString::fromUtf8("王芳 ئۇيغۇر").toUtf8() << QVariant(QString::fromUtf8("王芳 ئۇيغۇر"));
        QTest::newRow("text") << 25u << QByteArray("abc") << QVariant(QStringLiteral("abc"));
        QTest::newRow("padded char") << 1042u << QByteArray("ab  ") << QVariant(QStringLiteral("ab  "));
        QTest::newRow("bytea with NUL") << 17u << QByteArray("BM\x00\xff", 4) << QVariant(QByteArray("BM\x00\xff", 4));
        QTest::newRow("boolean") << 16u << QByteArray("\x01", 1) << QVariant(true);
        QTest::newRow("numeric, not decoded") << 1700u << QByteArray("\x00\x01", 2) << QVariant();
        QTest::newRow("date, not decoded") << 1082u << QByteArray("\x00\x00\x00\x01", 4) << QVariant();
    }
    void binaryValues()
    {
        QFETCH(unsigned int, typeOid);
        QFETCH(QByteArray, bytes);
        QFETCH(QVariant, expected);
        const QVariant value = db::binaryValue(typeOid, bytes.constData(), int(bytes.size()));
        if (!expected.isValid()) {
            QVERIFY(!value.isValid());
            return;
        }
        // A null of the column is of the same type as its values.
        QCOMPARE(db::binaryColumnType(typeOid), expected.metaType());
        QCOMPARE(value, expected);
    }

    void textValues_data()
    {
        QTest::addColumn<unsigned int>("typeOid");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("expected"); // invalid: refused
        QTest::newRow("integer") << 23u << QByteArray("-300") << QVariant(-300);
        QTest::newRow("integer with a letter") << 23u << QByteArray("30x") << QVariant();
        QTest::newRow("big integer") << 20u << QByteArray("10000000000") << QVariant(qlonglong(10000000000LL));
        QTest::newRow("numeric") << 1700u << QByteArray("12.50") << QVariant(12.5);
        QTest::newRow("boolean") << 16u << QByteArray("t") << QVariant(true);
        QTest::newRow("boolean of another spelling") << 16u << QByteArray("true") << QVariant();
        QTest::newRow("bytea in hex") << 17u << QByteArray("\\x424d00ff") << QVariant(QByteArray("BM\x00\xff", 4));
        QTest::newRow("bytea of an odd length") << 17u << QByteArray("\\x424") << QVariant();
        QTest::newRow("bytea without its mark") << 17u << QByteArray("424d") << QVariant();
        QTest::newRow("date") << 1082u << QByteArray("2025-06-07") << QVariant(QDate(2025, 6, 7));
        QTest::newRow("timestamp") << 1114u << QByteArray("2025-06-07 09:00:00") << QVariant(QDateTime(QDate(2025, 6, 7), QTime(9, 0)));
        QTest::newRow("a type of its own, as text") << 2950u << QByteArray("0b1f-…") << QVariant(QString::fromUtf8("0b1f-…"));
    }
    void textValues()
    {
        QFETCH(unsigned int, typeOid);
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        const QVariant value = db::textValue(typeOid, text.constData(), int(text.size()));
        QCOMPARE(value.isValid(), expected.isValid());
        if (!expected.isValid())
            return;
        QCOMPARE(db::columnType(typeOid), expected.metaType());
        QCOMPARE(value, expected);
    }

    void sameRowsAsQt_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("every column") << QStringLiteral("SELECT * FROM EnrollData ORDER BY Id");
        QTest::newRow("a filter's bound value") << QStringLiteral("SELECT Id, Name, Photo FROM EnrollData WHERE Name = ?");
        QTest::newRow("no rows") << QStringLiteral("SELECT Id, Photo FROM EnrollData WHERE 1 = 0");
        // A type the binary reading does not decode sends the whole result through Qt's driver.
        QTest::newRow("an undecoded type") << QStringLiteral("SELECT Id, CAST(ExamRoom AS numeric) FROM EnrollData ORDER BY Id");
    }
    void sameRowsAsQt()
    {
        QFETCH(QString, sql);
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", QString::fromUtf8("王芳")}, {"ExamRoom", 12}, {"Photo", QByteArray("BM\x00\x01\xff", 5)}});
        tdb.insertRow({{"Name", QString::fromUtf8("ئۇيغۇر")}}); // nulls in the other columns
        const QVariantList params = sql.contains(u'?') ? QVariantList{QString::fromUtf8("王芳")} : QVariantList{};
        Desk desk(tdb);

        // Qt's own driver on the test's connection reads the same rows.
        QList<QVariantList> expected;
        QSqlQuery query(tdb.admin());
        QVERIFY(query.prepare(sql));
        for (const QVariant &param : params)
            query.addBindValue(param);
        QVERIFY(query.exec());
        while (query.next()) {
            QVariantList row;
            for (int c = 0; c < query.record().count(); ++c)
                row << query.value(c);
            expected << row;
        }
        query.finish();

        QList<QVariantList> streamed;
        {
            const std::unique_ptr<db::RowSource> rows = desk.connection.store().openRows({sql, params});
            while (rows->next()) {
                QVariantList row;
                for (qsizetype c = 0; c < expected.value(0).size(); ++c)
                    row << rows->value(int(c));
                streamed << row;
            }
        }
        QCOMPARE(streamed.size(), expected.size());
        for (qsizetype r = 0; r < expected.size(); ++r) {
            for (qsizetype c = 0; c < expected[r].size(); ++c) {
                const QVariant &want = expected[r][c];
                const QVariant &got = streamed[r][c];
                QVERIFY2(got.isNull() == want.isNull(), qPrintable(QStringLiteral("row %1, column %2").arg(r).arg(c)));
                if (!want.isNull())
                    QCOMPARE(got.toString(), want.toString());
                if (want.typeId() == QMetaType::QByteArray)
                    QCOMPARE(got.toByteArray(), want.toByteArray());
            }
        }
        // The connection is idle again: the store runs its next statement.
        const db::StatementResult next = desk.connection.store().run({QStringLiteral("SELECT 1"), {}});
        QCOMPARE(next.rows.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestRowStream)
#include "test_rowstream.moc"
