#include "core/idcard.h"

#include <QTest>

using namespace tolvane::core;

Q_DECLARE_METATYPE(QList<tolvane::core::IdCardIssue>)

/// @brief The identity-card check: check character, birth date, sex digit and the old 15-digit form.
class TestIdCard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void check_data()
    {
        using I = IdCardIssue;
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QList<IdCardIssue>>("issues");
        QTest::newRow("valid, check X, woman") << "11010519491231002X" << "女" << QList<I>{};
        QTest::newRow("valid, man") << "110105199003071239" << "男" << QList<I>{};
        QTest::newRow("valid, sex unknown") << "110105199003071247" << "" << QList<I>{};
        QTest::newRow("valid leap day") << "440301198402291121" << "女" << QList<I>{};
        QTest::newRow("empty") << "" << "男" << QList<I>{};
        QTest::newRow("wrong check character") << "110105199003071238" << "男" << QList<I>{I::CheckCharacter};
        QTest::newRow("X where a digit belongs") << "11010519900307123X" << "男" << QList<I>{I::CheckCharacter};
        QTest::newRow("no 29 February") << "440301198502291110" << "男" << QList<I>{I::BirthDate};
        QTest::newRow("month 13") << "110105199013071231" << "" << QList<I>{I::CheckCharacter, I::BirthDate};
        QTest::newRow("odd digit, woman") << "110105199003071239" << "女" << QList<I>{I::SexDigit};
        QTest::newRow("even digit, man") << "11010519491231002X" << "男" << QList<I>{I::SexDigit};
        QTest::newRow("sixteen digits") << "1101051990030712" << "" << QList<I>{I::Malformed};
        QTest::newRow("lower-case x") << "11010519491231002x" << "女" << QList<I>{I::Malformed};
        QTest::newRow("leading blank") << " 11010519491231002X" << "女" << QList<I>{I::Malformed};
        QTest::newRow("letter inside") << "1101051990O3071239" << "男" << QList<I>{I::Malformed};
        QTest::newRow("old number") << "110105490101001" << "男" << QList<I>{I::OldNumber};
        QTest::newRow("old number, bad date") << "110105491301001" << "" << QList<I>{I::BirthDate, I::OldNumber};
        QTest::newRow("old number, even digit, man") << "110105490101002" << "男" << QList<I>{I::SexDigit, I::OldNumber};
    }
    void check()
    {
        QFETCH(QString, number);
        QFETCH(QString, sex);
        QFETCH(QList<IdCardIssue>, issues);
        QCOMPARE(checkIdCard(number, sex), issues);
        QCOMPARE(describeIdCard(number, sex).isEmpty(), issues.isEmpty());
    }

    void describesExpectedCharacter()
    {
        QVERIFY(describeIdCard(u"110105194912310021").contains(u'X'));
    }
};

QTEST_APPLESS_MAIN(TestIdCard)
#include "test_idcard.moc"
