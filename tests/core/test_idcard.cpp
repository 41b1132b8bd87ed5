/*
 * Pins down four steps in handling an identity-card number: tidying typed text, spotting a number
 * a spreadsheet has turned into a numeric form, listing what is wrong, and reading the birth year.
 * The checks do not tidy for themselves, so text has to go through normaliseIdCard() first: a
 * lower-case x is Malformed to checkIdCard() but becomes X when normalised. The tests share no
 * state and need no application object.
 */
#include "core/idcard.h"

#include <QTest>

using namespace tolvane::core;

// Lets QTest carry the list of issues as a column of its data table.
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
        // The 17th digit tells the sex: 2 is even, so a woman; the 3 in the next row is odd, so a
        // man.
        QTest::newRow("valid, check X, woman") << "11010519491231002X" << "女" << QList<I>{};
        QTest::newRow("valid, man") << "110105199003071239" << "男" << QList<I>{};
        // Without a sex there is nothing to compare the 17th digit with, so no SexDigit can arise.
        QTest::newRow("valid, sex unknown") << "110105199003071247" << "" << QList<I>{};
        QTest::newRow("valid leap day") << "440301198402291121" << "女" << QList<I>{};
        // An empty number is not an error, even with a sex given.
        QTest::newRow("empty") << "" << "男" << QList<I>{};
        // The weighted sum of the first 17 digits is 190, and 190 mod 11 is 3, which calls for 9,
        // not 8.
        QTest::newRow("wrong check character") << "110105199003071238" << "男" << QList<I>{I::CheckCharacter};
        QTest::newRow("X where a digit belongs") << "11010519900307123X" << "男" << QList<I>{I::CheckCharacter};
        // The check character 0 is right here (254 mod 11 is 1), so the date alone is at fault:
        // 1985 was no leap year.
        QTest::newRow("no 29 February") << "440301198502291110" << "男" << QList<I>{I::BirthDate};
        // Several issues are listed together, and their order counts because whole lists are
        // compared.
        QTest::newRow("month 13") << "110105199013071231" << "" << QList<I>{I::CheckCharacter, I::BirthDate};
        QTest::newRow("odd digit, woman") << "110105199003071239" << "女" << QList<I>{I::SexDigit};
        QTest::newRow("even digit, man") << "11010519491231002X" << "男" << QList<I>{I::SexDigit};
        // A malformed number yields Malformed alone; its digits are not judged further.
        QTest::newRow("sixteen digits") << "1101051990030712" << "" << QList<I>{I::Malformed};
        QTest::newRow("lower-case x") << "11010519491231002x" << "女" << QList<I>{I::Malformed};
        QTest::newRow("leading blank") << " 11010519491231002X" << "女" << QList<I>{I::Malformed};
        QTest::newRow("letter inside") << "1101051990O3071239" << "男" << QList<I>{I::Malformed};
        // Fifteen digits are reported as OldNumber even when all else is right. There is no check
        // character, and the last digit gives the sex.
        QTest::newRow("old number") << "110105490101001" << "男" << QList<I>{I::OldNumber};
        // The date is the six digits 491301, with a two-digit year, so the month is 13.
        QTest::newRow("old number, bad date") << "110105491301001" << "" << QList<I>{I::BirthDate, I::OldNumber};
        QTest::newRow("old number, even digit, man") << "110105490101002" << "男" << QList<I>{I::SexDigit, I::OldNumber};
    }
    void check()
    {
        QFETCH(QString, number);
        QFETCH(QString, sex);
        QFETCH(QList<IdCardIssue>, issues);
        QCOMPARE(checkIdCard(number, sex), issues);
        // The description has to be empty exactly when the list of issues is.
        QCOMPARE(describeIdCard(number, sex).isEmpty(), issues.isEmpty());
    }

    void normalise_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("normal");
        QTest::newRow("already normal") << "11010519491231002X" << "11010519491231002X";
        QTest::newRow("lower-case x") << "11010519491231002x" << "11010519491231002X";
        QTest::newRow("trailing blank") << "110105199003071239 " << "110105199003071239";
        QTest::newRow("blanks, tab and ideographic blank around") << "\t 110105199003071239\u3000" << "110105199003071239";
        QTest::newRow("full-width digits") << "１１０１０５１９９００３０７１２３９" << "110105199003071239";
        // Only blanks at the ends go; one inside stays, so that the check can still refuse the
        // number.
        QTest::newRow("blank inside kept") << "110105 199003071239" << "110105 199003071239";
        // Full-width digits are converted but a full-width X is not.
        QTest::newRow("full-width X kept") << "11010519491231002Ｘ" << "11010519491231002Ｘ";
        QTest::newRow("letters elsewhere kept") << "E12345678x" << "E12345678X";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only blanks") << "   " << "";
    }
    void normalise()
    {
        QFETCH(QString, number);
        QFETCH(QString, normal);
        QCOMPARE(normaliseIdCard(number), normal);
        // Normalising twice must change nothing more.
        QCOMPARE(normaliseIdCard(normal), normal);
    }

    void numberForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numberForm");
        QTest::newRow("exponent with plus") << "1.10105E+17" << true;
        QTest::newRow("three-digit exponent") << "1.1E+017" << true;
        QTest::newRow("lower-case exponent") << "1.10105200301011e+17" << true;
        // Either a point or an exponent is enough; both are not needed.
        QTest::newRow("exponent without point") << "11E17" << true;
        QTest::newRow("decimal point") << "110105199003071239.0" << true;
        QTest::newRow("trailing point") << "110105199003071239." << true;
        QTest::newRow("digits only") << "110105199003071239" << false;
        QTest::newRow("digits and X") << "11010519491231002X" << false;
        // No digits stand before the E, so this is a document number and not an exponent.
        QTest::newRow("E as a letter") << "E12345678" << false;
        QTest::newRow("exponent without digits") << "1.1E+" << false;
        QTest::newRow("two points") << "1.1.1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("point alone") << "." << false;
    }
    void numberForm()
    {
        QFETCH(QString, text);
        QFETCH(bool, numberForm);
        QCOMPARE(hasNumberForm(text), numberForm);
    }

    void birthYear_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("year");
        QTest::newRow("new number") << "11010519491231002X" << 1949;
        // The sum calls for 9 as the last character, not 4, so the year is read without regard to
        // the check character.
        QTest::newRow("year 1899") << "110105189901011234" << 1899;
        // Two digits do not settle the century, so an old number gives 0, the value for no year.
        QTest::newRow("old number") << "110105490101001" << 0;
        QTest::newRow("letter inside") << "1101051990O3071239" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void birthYear()
    {
        QFETCH(QString, number);
        QFETCH(int, year);
        QCOMPARE(idCardBirthYear(number), year);
    }

    void describesExpectedCharacter()
    {
        // The sum is 167, and 167 mod 11 is 2, which calls for X; the text must name it in place
        // of the final 1.
        QVERIFY(describeIdCard(u"110105194912310021").contains(u'X'));
    }
};

QTEST_APPLESS_MAIN(TestIdCard)
#include "test_idcard.moc"
