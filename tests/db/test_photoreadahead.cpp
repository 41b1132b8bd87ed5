/*
 * Checks how a group of photos is filled, looked up and used up. Each test fills a PhotoReadAhead
 * with the keys asked for and the rows that came back, paired by the text of the key, then follows
 * it through count, holds and take. The data rows share one group and vary the key asked for.
 */
#include "db/photoreadahead.h"

#include <QTest>

using tolvane::db::PhotoReadAhead;

/// @brief The photos a walk reads ahead: one group held, each photo handed out once.
class TestPhotoReadAhead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handsOut_data()
    {
        QTest::addColumn<QVariantList>("keys");
        QTest::addColumn<QVariant>("asked");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QVariant>("photo");
        const QVariantList keys{7, 8, qlonglong(9)};
        QTest::newRow("read") << keys << QVariant(7) << true << QVariant(QByteArray("seven"));
        QTest::newRow("null photo") << keys << QVariant(8) << true << QVariant();
        QTest::newRow("row gone: held, invalid") << keys << QVariant(9) << true << QVariant();
        QTest::newRow("key of another type, same text") << keys << QVariant(QStringLiteral("7")) << true
                                                        << QVariant(QByteArray("seven"));
        QTest::newRow("not in the group") << keys << QVariant(10) << false << QVariant();
    }
    void handsOut()
    {
        QFETCH(QVariantList, keys);
        QFETCH(QVariant, asked);
        QFETCH(bool, held);
        QFETCH(QVariant, photo);
        PhotoReadAhead ahead;
        // What a server gives: the rows it still has; row 8's photo is null.
        ahead.fill(keys, {{QStringLiteral("7"), QByteArray("seven")}, {QStringLiteral("8"), QVariant()}});
        // The count follows the keys, not the rows: three keys with two rows give 3, so key 9 is
        // held without a row.
        QCOMPARE(ahead.count(), 3);
        // holds must be asked before take, because take gives the same invalid value for a null
        // photo, a missing row and an unknown key.
        QCOMPARE(ahead.holds(asked), held);
        QCOMPARE(ahead.take(asked), photo);
        QVERIFY(!ahead.holds(asked)); // handed out once
        QCOMPARE(ahead.count(), held ? 2 : 3);
    }

    void fillReplacesTheGroup()
    {
        PhotoReadAhead ahead;
        ahead.fill({1, 2}, {{QStringLiteral("1"), QByteArray("a")}, {QStringLiteral("2"), QByteArray("b")}});
        ahead.fill({3}, {{QStringLiteral("3"), QByteArray("c")}});
        QCOMPARE(ahead.count(), 1);
        QVERIFY(!ahead.holds(1));
        QCOMPARE(ahead.take(3), QVariant(QByteArray("c")));
        // Key 4 has no row but is still held, so clear has an entry to drop.
        ahead.fill({4}, {});
        ahead.clear();
        QCOMPARE(ahead.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPhotoReadAhead)
#include "test_photoreadahead.moc"
