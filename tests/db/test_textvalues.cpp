/*
 * Saves and searches texts with characters that drivers and column limits handle badly.
 * savedAsCleaned types a text into a dataset and expects the same cleaned form on display at once,
 * in the table after the post, and in a second Desk. searchMatches seeds five names and checks
 * that a search text is cleaned by the same rules and that only "%" and "_" act as wildcards.
 */
#include "db/dataset.h"
#include "db/search.h"
#include "servertest.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::db::SearchKind;

namespace {

QString withUnits(const QString &before, char16_t unit, const QString &after = {})
{
    return before + QChar(unit) + after;
}

} // namespace

/// @brief Texts the drivers would damage, saved and searched on every server: lone surrogates,
/// NULs, cuts inside a user-perceived character, and a backslash in a substring search.
class TestTextValues : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:

    void savedAsCleaned_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        const QString name = QStringLiteral("Name");
        // The surrogate is replaced by U+FFFD one for one, and the letters around it stay.
        QTest::newRow("lone surrogate") << name << withUnits(QStringLiteral("a"), 0xD840, QStringLiteral("b"))
                                        << withUnits(QStringLiteral("a"), 0xFFFD, QStringLiteral("b"));
        // Four bytes wide, as the U+FFFD it becomes: the "c" no longer fits in six.
        QTest::newRow("lone surrogate takes room") << name << withUnits(QStringLiteral("ab"), 0xDC00, QStringLiteral("c"))
                                                   << withUnits(QStringLiteral("ab"), 0xFFFD);
        // A NUL is left out rather than replaced: the text gets one unit shorter and the "b" after
        // it survives.
        QTest::newRow("NUL") << name << withUnits(QStringLiteral("a"), 0, QStringLiteral("b")) << QStringLiteral("ab");
        QTest::newRow("NUL in exam time") << QStringLiteral("ExamTime") << withUnits(QStringLiteral("9:00"), 0)
                                          << QStringLiteral("9:00");
        // The accent is a code unit of its own that combines with the "e". It does not fit, and
        // cutting just before it would leave a bare "e", so both go and "abcd" remains.
        QTest::newRow("accent stays on its letter") << name << QStringLiteral("abcde\u0301") << QStringLiteral("abcd");
        // Three emoji joined by U+200D read as one picture. As the whole does not fit, none of its
        // parts is kept.
        QTest::newRow("emoji family whole") << name << QString::fromUtf8("a\U0001F468\u200D\U0001F469\u200D\U0001F467")
                                            << QStringLiteral("a");
        // A flag is a pair of regional letters; half of it would show as something else, so the
        // pair is dropped together.
        QTest::newRow("flag whole") << QStringLiteral("College") << QString::fromUtf8("abcdefghijklmn\U0001F1E8\U0001F1F3")
                                    << QStringLiteral("abcdefghijklmn");
    }
    void savedAsCleaned()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        {
            // This Desk is gone before the second one reads, so the value checked there cannot
            // come from its memory.
            Desk desk(tdb);
            desk.dataset.insert();
            desk.dataset.setFieldValue(field, typed);
            // The text is cleaned when the field is set, before the post, so the user sees what
            // will be stored.
            QCOMPARE(desk.dataset.displayText(field), stored);
            desk.dataset.post();
        }
        // The table starts empty, so the row just posted has key 1.
        QCOMPARE(tdb.value(1, field).toString(), stored);
        Desk reader(tdb);
        QCOMPARE(reader.dataset.displayText(field), stored);
    }

    void searchMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("found");
        const int exact = int(SearchKind::Exact);
        const int like = int(SearchKind::Substring);
        // "C:x" must not turn up. It would if the backslash were taken as LIKE's escape character,
        // as PostgreSQL does by default, since "\x" would then mean a plain "x".
        QTest::newRow("backslash in a substring") << QStringLiteral("C:\\x") << like << QStringLiteral("C:\\x");
        QTest::newRow("lone backslash") << QStringLiteral("\\") << like << QStringLiteral("C:\\x");
        QTest::newRow("backslash exact") << QStringLiteral("C:\\x") << exact << QStringLiteral("C:\\x");
        // "!" has to be escaped itself, or it would change the meaning of what follows it in the
        // pattern.
        QTest::newRow("escape character is literal") << QStringLiteral("!") << like << QStringLiteral("a!b");
        // One character must stand before the colon, which both "C:\x" and "C:x" offer. The
        // backslash (0x5C) sorts before "x" (0x78), hence their order.
        QTest::newRow("underscore still a wildcard") << QStringLiteral("_:") << like << QStringLiteral("C:\\x,C:x");
        // "%" matches the "!" in "a!b" and also nothing at all in "ab".
        QTest::newRow("percent still a wildcard") << QStringLiteral("a%b") << like << QStringLiteral("a!b,ab");
        QTest::newRow("lone percent") << QStringLiteral("%") << like
                                      << QString::fromUtf8("C:\\x,C:x,a!b,ab,x\uFFFD");
        // The search text loses its NUL just as a saved text does, so what was typed and saved can
        // be found by typing it again.
        QTest::newRow("NUL exact") << withUnits(QStringLiteral("a"), 0, QStringLiteral("b")) << exact << QStringLiteral("ab");
        QTest::newRow("NUL substring") << withUnits(QString(), 0, QStringLiteral("!")) << like << QStringLiteral("a!b");
        QTest::newRow("lone surrogate exact") << withUnits(QStringLiteral("x"), 0xD800) << exact
                                              << QString::fromUtf8("x\uFFFD");
    }
    void searchMatches()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, found);
        // The names come in near pairs, with and without the backslash or the "!", so that a
        // wrongly read pattern finds one name too many or too few.
        for (const QString &name : {QStringLiteral("C:\\x"), QStringLiteral("C:x"), QStringLiteral("a!b"),
                                    QStringLiteral("ab"), QString::fromUtf8("x\uFFFD")})
            tdb.insertRow({{QStringLiteral("Name"), name}});
        Desk desk(tdb);
        db::runSearch(desk.dataset, {.name = text}, SearchKind(kind));
        QStringList names = desk.walkOrder();
        names.sort();
        QCOMPARE(names.join(u','), found);
    }
};

QTEST_GUILESS_MAIN(TestTextValues)
#include "test_textvalues.moc"
