#include "db/connection.h"
#include "db/connectionstring.h"
#include "db/search.h"
#include "core/error.h"

#include <QTest>

using namespace tolvane::db;
using tolvane::Error;

// Lets SearchTexts be a test column: addColumn and QFETCH identify column types through Qt's
// metatype system.
Q_DECLARE_METATYPE(tolvane::db::SearchTexts)

namespace {

// A reader of the OLE DB form, so the quoting can be checked to read back as written.
ParameterList parseParameters(const QString &text)
{
    ParameterList pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // A key runs up to the next equals sign. Text left over without one ends the parse and
        // yields no pair.
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        QString value;
        // A quote opens a quoted value only directly after the equals sign; further in, it is an
        // ordinary character.
        if (i < n && (text.at(i) == u'"' || text.at(i) == u'\'')) {
            const QChar quote = text.at(i++);
            while (i < n) {
                if (text.at(i) == quote) {
                    // A doubled quote stands for one and the value goes on; a single one closes
                    // it. In "a""b" the second and third quotes give one, so the value is a"b.
                    if (i + 1 < n && text.at(i + 1) == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text.at(i++);
            }
            // Semicolons inside the quotes are already consumed, so this one ends the pair;
            // anything between the closing quote and it is skipped.
            const qsizetype semi = text.indexOf(u';', i);
            i = semi < 0 ? n : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(u';', i);
            const qsizetype end = semi < 0 ? n : semi;
            value = text.mid(i, end - i);
            // Without a semicolon this is n + 1, which still ends the loop.
            i = end + 1;
        }
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

// Takes the first pair whose key matches, ignoring case. A keyword that is present without a value
// gives an empty, non-null string; null means it is absent.
QString parameterValue(const ParameterList &pairs, const QString &keyword)
{
    for (const auto &[key, value] : pairs) {
        if (key.compare(keyword, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QStringLiteral("") : value;
    }
    return {};
}

} // namespace

/// @brief The parameter string of the connect command and the search statements: pure text rules.
class TestConnectionString : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QStringLiteral("sa") << QStringLiteral("sa");
        // A null value writes nothing after the equals sign and reads back as empty.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("semicolon") << QStringLiteral("a;b") << QStringLiteral("\"a;b\"");
        // Inner double quotes are doubled inside the enclosing pair.
        QTest::newRow("double quote") << QStringLiteral("a\"b") << QStringLiteral("\"a\"\"b\"");
        // A single quote also causes quoting but is not doubled, because the enclosing pair is of
        // the other kind.
        QTest::newRow("single quote") << QStringLiteral("o'neil") << QStringLiteral("\"o'neil\"");
        QTest::newRow("leading blank") << QStringLiteral(" pw") << QStringLiteral("\" pw\"");
        QTest::newRow("trailing blank") << QStringLiteral("pw ") << QStringLiteral("\"pw \"");
        QTest::newRow("inner blank") << QStringLiteral("p w") << QStringLiteral("p w");
    }
    void quoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, written);
        QCOMPARE(quoteParameterValue(value), written);
        // Whatever is written reads back as the same value.
        const auto parsed = parseParameters(QStringLiteral("Password=") + written + QStringLiteral(";User ID=x"));
        QCOMPARE(parameterValue(parsed, QStringLiteral("password")), value.isNull() ? QStringLiteral("") : value);
        // Shows that the password ends where it should. With a;b written unquoted, the reader
        // would stop at a and take "b;User ID" as the next key, so this lookup would find nothing.
        QCOMPARE(parameterValue(parsed, QStringLiteral("User ID")), QStringLiteral("x"));
    }

    void parameterString()
    {
        // The values are given by position: user, password, host, port. The semicolon makes the
        // password quoted, and host and port are joined by a comma.
        const QString text = buildParameterString({QStringLiteral("sa"), QStringLiteral("p;w"),
                                                   QStringLiteral("10.0.0.5"), QStringLiteral("1433")});
        QCOMPARE(text, QStringLiteral("Provider=SQLOLEDB.1;Password=\"p;w\";Persist Security Info=False;User ID=sa;"
                                      "Initial Catalog=Kavrel;Data Source=10.0.0.5,1433"));
    }

    void search_data()
    {
        QTest::addColumn<SearchTexts>("texts");
        // The kind travels as an int and is cast back in search(), so SearchKind needs no metatype
        // of its own.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        // A field left unset adds no criterion, so with none set the statement has no where clause
        // and binds nothing.
        const QString all = QStringLiteral("select * from EnrollData");
        QTest::newRow("nothing typed: all rows") << SearchTexts() << int(SearchKind::Exact) << all << QVariantList();
        QTest::newRow("exact name") << SearchTexts{.name = QStringLiteral("王")} << int(SearchKind::Exact)
                                    << all + QStringLiteral(" where Name = ?") << QVariantList{QStringLiteral("王")};
        // Criteria join with AND in the order Name, IDCard, College, Major, Grade.
        QTest::newRow("college and grade")
            << SearchTexts{.college = QStringLiteral("理学院"), .grade = QStringLiteral("2")} << int(SearchKind::Substring)
            << all + QStringLiteral(" where College LIKE ? ESCAPE '!' and Grade LIKE ? ESCAPE '!'")
            << QVariantList{QStringLiteral("%理学院%"), QStringLiteral("%2%")};
        // Distinct one-letter values make a swapped criterion or bound value show up.
        QTest::newRow("every field")
            << SearchTexts{.name = QStringLiteral("n"), .idCard = QStringLiteral("i"), .college = QStringLiteral("c"),
                           .major = QStringLiteral("m"), .grade = QStringLiteral("g")}
            << int(SearchKind::Exact)
            << all + QStringLiteral(" where Name = ? and IDCard = ? and College = ? and Major = ? and Grade = ?")
            << QVariantList{QStringLiteral("n"), QStringLiteral("i"), QStringLiteral("c"), QStringLiteral("m"),
                            QStringLiteral("g")};
        // Blanks take part as typed; hostile text only ever becomes a bound value.
        QTest::newRow("blanks") << SearchTexts{.name = QStringLiteral("  ")} << int(SearchKind::Exact)
                                << all + QStringLiteral(" where Name = ?") << QVariantList{QStringLiteral("  ")};
        QTest::newRow("hostile") << SearchTexts{.name = QStringLiteral("x' OR '1'='1")}
                                 << int(SearchKind::Substring) << all + QStringLiteral(" where Name LIKE ? ESCAPE '!'")
                                 << QVariantList{QStringLiteral("%x' OR '1'='1%")};
        // The escape character named in the statement is doubled; a backslash is left alone.
        QTest::newRow("escape character and backslash")
            << SearchTexts{.name = QStringLiteral("a!b\\%")} << int(SearchKind::Substring)
            << all + QStringLiteral(" where Name LIKE ? ESCAPE '!'") << QVariantList{QStringLiteral("%a!!b\\%%")};
        // What the drivers cannot carry is cleaned before it is bound.
        QTest::newRow("NUL and lone surrogate")
            << SearchTexts{.name = QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0xDC00)}
            << int(SearchKind::Exact) << all + QStringLiteral(" where Name = ?")
            << QVariantList{QStringLiteral("ab\uFFFD")};
    }
    void search()
    {
        QFETCH(SearchTexts, texts);
        QFETCH(int, kind);
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        const SearchStatement statement = buildSearch(texts, SearchKind(kind));
        QCOMPARE(statement.sql, sql);
        // The list comparison also checks order, which must follow the placeholders. Substring
        // values carry the percent signs themselves: 2 is bound as %2%.
        QCOMPARE(statement.params, params);
    }

    // The result starts with a semicolon so that it can follow other attributes. In these rows a
    // given password is always in braces, a user name only when its characters call for it.
    void odbcLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("attributes");
        QTest::newRow("plain") << "sa" << "pw" << ";UID=sa;PWD={pw}";
        QTest::newRow("no login") << "" << "" << "";
        // Without braces "x;Port=1" would send the login to port 1.
        QTest::newRow("semicolon") << "sa" << "x;Port=1" << ";UID=sa;PWD={x;Port=1}";
        // Only closing braces are doubled: p}q{r} becomes p}}q{r}} and then gets its enclosing
        // pair.
        QTest::newRow("closing brace doubled") << "a}b" << "p}q{r}" << ";UID={a}}b};PWD={p}}q{r}}}";
        QTest::newRow("opening brace") << "{a" << "{" << ";UID={{a};PWD={{}";
        QTest::newRow("equals") << "a=b" << "=" << ";UID={a=b};PWD={=}";
        QTest::newRow("blanks around") << " sa " << " p " << ";UID={ sa };PWD={ p }";
        // The braces keep the whole user text one value, so the PWD=x in it does not become an
        // attribute.
        QTest::newRow("user injecting a password") << "sa;PWD=x" << "pw" << ";UID={sa;PWD=x};PWD={pw}";
        // Plus and percent pass through unchanged; %41 is not decoded, and neither character puts
        // the user name in braces.
        QTest::newRow("plus and percent") << "a+b" << "a+b%41" << ";UID=a+b;PWD={a+b%41}";
    }
    void odbcLogin()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, attributes);
        QCOMPARE(odbcLoginAttributes(user, password), attributes);
    }

    /// psqlODBC keeps a braced UID's braces: the name goes as it stands (checked against the
    /// test server through the driver in the command tests).
    void psqlOdbcLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("attributes");
        QTest::newRow("plain") << "tolvane" << "pw" << ";UID=tolvane;PWD={pw}";
        QTest::newRow("no login") << "" << "" << "";
        QTest::newRow("closing brace") << "we}ird" << "p}w{x;" << ";UID=we}ird;PWD={p}}w{x;}";
        QTest::newRow("brace inside, equals, plus, percent") << "a{b=c+d%41" << "x" << ";UID=a{b=c+d%41;PWD={x}";
        QTest::newRow("blanks around") << " sa " << "p" << ";UID= sa ;PWD={p}";
        QTest::newRow("semicolon refused") << "sa;PWD=x" << "pw" << "";
        QTest::newRow("leading brace refused") << "{sa}" << "pw" << "";
    }
    void psqlOdbcLogin()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, attributes);
        QString got;
        try {
            got = psqlOdbcLoginAttributes(user, password);
        } catch (const Error &error) {
            QVERIFY2(attributes.isEmpty(), qPrintable(error.message()));
            QVERIFY(error.message().contains(QStringLiteral("PostgreSQL ODBC driver")));
            return;
        }
        QCOMPARE(got, attributes);
    }
};

// Creates no application object, which is enough for pure text functions. A test needing an event
// loop would need another main macro.
QTEST_APPLESS_MAIN(TestConnectionString)
#include "test_connectionstring.moc"
