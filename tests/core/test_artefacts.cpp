#include "core/artefacts.h"

#include <QTest>

using namespace tolvane::core;

/// @brief What number fields and other text fields take out of a value, and the notice that counts it.
class TestArtefacts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numberText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::addColumn<QString>("notice");
        QTest::newRow("clean") << "110105199003071239" << "110105199003071239" << QString();
        QTest::newRow("Excel's wrapper") << "=\"0024001001\"" << "0024001001" << "IDCard: 1 =\"…\" wrapper removed";
        QTest::newRow("apostrophe") << "'11010519491231002X" << "11010519491231002X" << "IDCard: 1 leading apostrophe removed";
        QTest::newRow("blanks of three kinds") << "110105 19900307\u00A01247\u3000" << "110105199003071247"
                                               << "IDCard: 3 blanks removed";
        QTest::newRow("tab in front") << "\t0024001002" << "0024001002" << "IDCard: 1 tab removed";
        QTest::newRow("zero-width space and BOM") << "4403\u200B0119\uFEFF840229" << "44030119840229"
                                                  << "IDCard: 1 zero-width space and 1 byte-order mark removed";
        QTest::newRow("wrapper behind a blank") << " =\"123\"" << "123" << "IDCard: 1 =\"…\" wrapper and 1 blank removed";
        QTest::newRow("quote inside is no wrapper") << "=\"1\"2\"" << "=\"1\"2\"" << QString();
        QTest::newRow("direction mark") << "\u200E13800138000" << "13800138000" << "IDCard: 1 invisible format character removed";
    }
    void numberText()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QFETCH(QString, notice);
        const CleanedText result = cleanNumberText(text);
        QCOMPARE(result.text, cleaned);
        QCOMPARE(result.changed(), !notice.isEmpty());
        ArtefactCounts counts;
        counts.add(result);
        QCOMPARE(counts.isEmpty() ? QString() : counts.notice(QStringLiteral("IDCard")), notice);
    }

    void fieldText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("blank inside kept") << "王 伟" << "王 伟";
        QTest::newRow("ends trimmed") << "\u3000外国语学院 " << "外国语学院";
        QTest::newRow("joiner inside removed") << "赵敏\u200D" << "赵敏";
        QTest::newRow("line break kept") << "外国语\r\n学院" << "外国语\r\n学院";
        QTest::newRow("apostrophe kept") << "'t Hooft" << "'t Hooft";
    }
    void fieldText()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(cleanFieldText(text).text, cleaned);
    }

    void noticeSums()
    {
        ArtefactCounts counts;
        counts.add(cleanNumberText(QStringLiteral("1 2 3")));
        counts.add(cleanNumberText(QStringLiteral("4\u200B5 ")));
        QCOMPARE(counts.notice(QStringLiteral("Phone")), QStringLiteral("Phone: 3 blanks and 1 zero-width space removed"));
    }
};

QTEST_APPLESS_MAIN(TestArtefacts)
#include "test_artefacts.moc"
