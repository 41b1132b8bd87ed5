// The QR matrix: symbol sizes by content length, the finder patterns, no symbol for no data.

#include "core/error.h"
#include "report/qrcode.h"

#include <QTest>

using tolvane::report::encodeQr;
using tolvane::report::QrMatrix;

namespace {

/// Whether the 7 x 7 finder pattern (dark ring, light ring, dark 3 x 3 centre) has its corner at @p x, @p y.
bool finderAt(const QrMatrix &m, int x0, int y0)
{
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int ring = std::min({x, y, 6 - x, 6 - y});
            if (m.dark(x0 + x, y0 + y) != (ring != 1))
                return false;
        }
    }
    return true;
}

} // namespace

class TestQrCode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void symbol_data();
    void symbol();
    void noDataNoSymbol();
    void tooMuchData();
};

void TestQrCode::symbol_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("size");
    // Level M holds 14 bytes in version 1 (21 modules), 26 in version 2, 42 in version 3,
    // 106 in version 6 (41 modules).
    QTest::newRow("one byte") << QByteArray("1") << 21;
    QTest::newRow("exam number and card number") << QByteArray("2024010307;11010519491231002X") << 29;
    QTest::newRow("longest values of both fields") << QByteArray(50, '9') + ';' + QByteArray(50, 'X') << 41;
    QTest::newRow("UTF-8 bytes: 16 of them") << QStringLiteral("考号;身份证").toUtf8() << 25;
}

void TestQrCode::symbol()
{
    QFETCH(QByteArray, data);
    QFETCH(int, size);
    const QrMatrix m = encodeQr(data);
    QCOMPARE(m.size, size);
    QCOMPARE(int(m.modules.size()), size * size);
    QVERIFY(finderAt(m, 0, 0));
    QVERIFY(finderAt(m, size - 7, 0));
    QVERIFY(finderAt(m, 0, size - 7));
    QVERIFY(!finderAt(m, size - 7, size - 7));
    // The same data, the same symbol.
    QVERIFY(encodeQr(data).modules == m.modules);
}

void TestQrCode::noDataNoSymbol()
{
    QVERIFY(encodeQr(QByteArray()).isEmpty());
}

void TestQrCode::tooMuchData()
{
    QVERIFY_THROWS_EXCEPTION(tolvane::Error, encodeQr(QByteArray(4000, 'x')));
}

QTEST_MAIN(TestQrCode)
#include "test_qrcode.moc"
