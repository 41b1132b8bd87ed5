#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "widgets/datasource.h"
#include "widgets/dbedit.h"
#include "testdb.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::db::Dataset;
using tolvane::widgets::DBEdit;

namespace {

/// A row of the table with a name and, unless null, a sex.
QVariantMap person(const QString &name, const QString &sex = {})
{
    // A null sex, the default, leaves the column out of the insert. An empty but non-null string
    // would still be written, since isNull() tells the two apart.
    QVariantMap row{{QStringLiteral("Name"), name}};
    if (!sex.isNull())
        row.insert(QStringLiteral("Sex"), sex);
    return row;
}

/// @brief A desk on a fresh embedded table, in a small window with a bound Name edit, a bound Sex edit
/// and a plain edit to move the focus to.
struct Panel
{
    TestDatabase database{Backend::Sqlite};
    test::Desk desk{database, false};
    Dataset &dataset = desk.dataset;
    widgets::DataSource source{&dataset};
    QWidget window;
    // The window is the parent of the three edits and deletes them.
    DBEdit *name = new DBEdit(&window);
    DBEdit *sex = new DBEdit(&window);
    QLineEdit *other = new QLineEdit(&window);

    // Binds the edits while the dataset is still closed. Until open() is called they show nothing
    // and take no input, the state inactiveTakesNoInput() checks.
    Panel()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(name);
        layout->addWidget(sex);
        layout->addWidget(other);
        name->setDataField(QStringLiteral("Name"));
        name->setDataSource(&source);
        sex->setDataField(QStringLiteral("Sex"));
        sex->setDataSource(&source);
    }

    /// Puts @p rows into the table, then connects.
    void open(const QList<QVariantMap> &rows = {})
    {
        for (const QVariantMap &row : rows)
            database.insertRow(row);
        // Comes after the inserts so that the result set contains the rows. With no rows it opens
        // on an empty result set, where typing inserts instead of editing.
        db::openEnrolment(desk.connection, dataset, desk.login);
    }

    // Keyboard focus needs an active window: without this, setFocus() would not make hasFocus()
    // true and no focus change would reach the edits. send() works without it, because it
    // addresses the widget directly.
    bool activate()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Names the gestures so that data rows can list them. Keys to ShiftInsert change the text; Left to
// Escape do not start editing.
enum class Input { Keys, Commit, Backspace, Delete, Paste, Cut, ShiftInsert, Left, Home, Copy, Escape };

// Delivers one gesture to the edit, whether or not it has the focus. The text matters for Keys and
// Commit and is ignored for the rest; Paste and ShiftInsert take theirs from the clipboard, which
// the test has to fill beforehand.
void send(QWidget *edit, Input input, const QString &text = QString())
{
    switch (input) {
    case Input::Keys:
        QTest::keyClicks(edit, text);
        break;
    case Input::Commit: {
        // What an input method hands over once the operator picks the characters.
        QInputMethodEvent event;
        // The committed text arrives as one string and without key events, so it tests a different
        // way into the edit than Keys does.
        event.setCommitString(text);
        QApplication::sendEvent(edit, &event);
        break;
    }
    case Input::Backspace:
        QTest::keyClick(edit, Qt::Key_Backspace);
        break;
    case Input::Delete:
        // After loading, the cursor stands at the end, where Delete has nothing to remove. Home
        // first makes "ab" become "b".
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Delete);
        break;
    case Input::Paste:
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
    case Input::Cut:
        // Cutting needs a selection, so everything is selected first and the edit ends up empty.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        break;
    case Input::ShiftInsert:
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Input::Left:
        QTest::keyClick(edit, Qt::Key_Left);
        break;
    case Input::Home:
        QTest::keyClick(edit, Qt::Key_Home);
        break;
    case Input::Copy:
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        break;
    case Input::Escape:
        QTest::keyClick(edit, Qt::Key_Escape);
        break;
    }
}

} // namespace

// Lets Input be stored in QVariant, which test data columns and QFETCH rely on.
Q_DECLARE_METATYPE(Input)

/// @brief The bound edit: display, automatic editing, Esc, width in GB18030 bytes, writing back.
class TestDBEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The panel is never opened. Keys and an input method commit are both tried, since blocking
    // one way in does not block the other.
    void inactiveTakesNoInput()
    {
        Panel panel;
        QVERIFY(panel.name->text().isEmpty());
        QVERIFY(panel.name->isReadOnly());
        send(panel.name, Input::Keys, QStringLiteral("abc"));
        send(panel.name, Input::Commit, QStringLiteral("张"));
        QVERIFY(panel.name->text().isEmpty());
        QCOMPARE(panel.dataset.state(), Dataset::State::Inactive);
    }

    // The second row has no sex, so its edit must go blank and not keep the value of the first.
    // Closing the dataset empties the edits again and leaves them read-only.
    void showsAndFollowsTheRecord()
    {
        Panel panel;
        panel.open({person(QStringLiteral("张三"), QStringLiteral("男")), person(QStringLiteral("李四"))});
        QCOMPARE(panel.name->text(), QStringLiteral("张三"));
        QCOMPARE(panel.sex->text(), QStringLiteral("男"));
        panel.dataset.next();
        QCOMPARE(panel.name->text(), QStringLiteral("李四"));
        QCOMPARE(panel.sex->text(), QString());
        panel.dataset.close();
        QCOMPARE(panel.name->text(), QString());
        QVERIFY(panel.name->isReadOnly());
    }

    // The rows start from the stored "ab" with "z" on the clipboard and the cursor at the end, so
    // a paste gives "abz" and a backspace "a".
    void changingKeyStartsEditing_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("printable") << Input::Keys << QStringLiteral("x") << QStringLiteral("abx");
        QTest::newRow("input method commit") << Input::Commit << QStringLiteral("张") << QStringLiteral("ab张");
        QTest::newRow("backspace") << Input::Backspace << QString() << QStringLiteral("a");
        QTest::newRow("delete") << Input::Delete << QString() << QStringLiteral("b");
        QTest::newRow("ctrl+v") << Input::Paste << QString() << QStringLiteral("abz");
        QTest::newRow("shift+insert") << Input::ShiftInsert << QString() << QStringLiteral("abz");
        QTest::newRow("ctrl+x") << Input::Cut << QString() << QString();
    }
    void changingKeyStartsEditing()
    {
        QFETCH(Input, input);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Panel panel;
        panel.open({person(QStringLiteral("ab"))});
        QGuiApplication::clipboard()->setText(QStringLiteral("z"));
        // Loading a record must not start editing by itself; otherwise the check for Edit after
        // the input would prove nothing.
        QCOMPARE(panel.dataset.state(), Dataset::State::Browse);
        send(panel.name, input, text);
        QCOMPARE(panel.dataset.state(), Dataset::State::Edit);
        QCOMPARE(panel.name->text(), expected);
        QVERIFY(panel.name->isTextModified());
    }

    // Moving the cursor, copying, and Esc with nothing to undo leave both the state and the text
    // alone.
    void otherKeysKeepBrowsing_data()
    {
        QTest::addColumn<Input>("input");
        QTest::newRow("left") << Input::Left;
        QTest::newRow("home") << Input::Home;
        QTest::newRow("ctrl+c") << Input::Copy;
        QTest::newRow("escape") << Input::Escape;
    }
    void otherKeysKeepBrowsing()
    {
        QFETCH(Input, input);
        Panel panel;
        panel.open({person(QStringLiteral("ab"))});
        send(panel.name, input);
        QCOMPARE(panel.dataset.state(), Dataset::State::Browse);
        QCOMPARE(panel.name->text(), QStringLiteral("ab"));
    }

    // There is no current record to edit here, so the first key moves the dataset to Insert, not
    // Edit.
    void typingOnEmptyResultSetInserts()
    {
        Panel panel;
        panel.open();
        send(panel.name, Input::Keys, QStringLiteral("A"));
        QCOMPARE(panel.dataset.state(), Dataset::State::Insert);
        QCOMPARE(panel.name->text(), QStringLiteral("A"));
    }

    void escapePutsTheValueBack()
    {
        Panel panel;
        panel.open({person(QStringLiteral("张三"))});
        send(panel.name, Input::Keys, QStringLiteral("x"));
        QCOMPARE(panel.name->text(), QStringLiteral("张三x"));
        send(panel.name, Input::Escape);
        QCOMPARE(panel.name->text(), QStringLiteral("张三"));
        // Esc also selects the whole restored value, so the next key typed would replace it.
        QCOMPARE(panel.name->selectedText(), QStringLiteral("张三"));
        QVERIFY(!panel.name->isTextModified());
        // The dataset stays in its state; nothing was written into the field.
        QCOMPARE(panel.dataset.state(), Dataset::State::Edit);
        QVERIFY(!panel.dataset.isModified());
    }

    // Name holds six bytes in GB18030: an ASCII letter takes one, a common Chinese character two,
    // and U+20000 four. So U+20000 and 张 fill it with 4 + 2 and the "a" is refused. "inputs" and
    // "texts" run in parallel and must be equally long, which is why a paste carries an empty
    // text.
    void widthInGbBytes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QList<Input>>("inputs");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expected");
        using L = QList<Input>;
        const QString name = QStringLiteral("Name");
        QTest::newRow("name: three Chinese characters, no fourth")
            << name << L{Input::Commit, Input::Commit, Input::Commit, Input::Commit}
            << QStringList{QStringLiteral("张"), QStringLiteral("三"), QStringLiteral("丰"), QStringLiteral("李")} << QStringLiteral("张三丰");
        QTest::newRow("name: six ASCII characters")
            << name << L{Input::Keys} << QStringList{QStringLiteral("abcdefg")} << QStringLiteral("abcdef");
        QTest::newRow("name: a character beyond GBK takes four bytes")
            << name << L{Input::Commit, Input::Commit, Input::Keys}
            << QStringList{QStringLiteral("\U00020000"), QStringLiteral("张"), QStringLiteral("a")} << QStringLiteral("\U00020000张");
        // A commit past the width is cut to fit, as a paste is, not dropped whole.
        QTest::newRow("name: commit longer than the room left is cut")
            << name << L{Input::Commit, Input::Commit} << QStringList{QStringLiteral("张"), QStringLiteral("三丰李")} << QStringLiteral("张三丰");
        QTest::newRow("name: long commit into an empty field")
            << name << L{Input::Commit} << QStringList{QStringLiteral("王小明华")} << QStringLiteral("王小明");
        // "abcde" alone would fit in six bytes, but the e belongs to the combining accent after
        // it. The cut drops both, giving "abcd" and not an e that lost its accent.
        QTest::newRow("name: commit cut before an accented letter")
            << name << L{Input::Commit} << QStringList{QStringLiteral("abcde\u0301")} << QStringLiteral("abcd");
        QTest::newRow("sex: one Chinese character")
            << QStringLiteral("Sex") << L{Input::Commit, Input::Commit} << QStringList{QStringLiteral("男"), QStringLiteral("女")}
            << QStringLiteral("男");
        // 张 uses two of the six bytes; of the clipboard's 三丰李四 the remaining four take 三丰.
        QTest::newRow("name: paste is cut to the width")
            << name << L{Input::Commit, Input::Paste} << QStringList{QStringLiteral("张"), QString()} << QStringLiteral("张三丰");
    }
    void widthInGbBytes()
    {
        QFETCH(QString, field);
        QFETCH(QList<Input>, inputs);
        QFETCH(QStringList, texts);
        QFETCH(QString, expected);
        Panel panel;
        panel.open({QVariantMap()}); // one row of nulls
        QGuiApplication::clipboard()->setText(QStringLiteral("三丰李四"));
        DBEdit *edit = field == u"Sex" ? panel.sex : panel.name;
        // The inputs go in one after another, so each has the room that the earlier ones left.
        for (qsizetype i = 0; i < inputs.size(); ++i)
            send(edit, inputs[i], texts[i]);
        QCOMPARE(edit->text(), expected);
    }

    void focusLeavingWritesTheText()
    {
        Panel panel;
        panel.open({person(QStringLiteral("ab"))});
        QVERIFY(panel.activate());
        panel.name->setFocus();
        QVERIFY(panel.name->hasFocus());
        send(panel.name, Input::Keys, QStringLiteral("c"));
        // While the edit has the focus the text is pending: the record still holds "ab". The write
        // happens on the focus change below and clears the edit's modified mark.
        QCOMPARE(panel.dataset.displayText(u"Name"), QStringLiteral("ab"));
        panel.other->setFocus();
        QCOMPARE(panel.dataset.displayText(u"Name"), QStringLiteral("abc"));
        QVERIFY(panel.dataset.isModified());
        QVERIFY(!panel.name->isTextModified());
    }

    // Esc has cleared the modified mark, so leaving finds nothing to write. The dataset remains in
    // Edit from the first key, but unmodified.
    void focusLeavingUnchangedWritesNothing()
    {
        Panel panel;
        panel.open({person(QStringLiteral("ab"))});
        QVERIFY(panel.activate());
        panel.name->setFocus();
        send(panel.name, Input::Keys, QStringLiteral("c"));
        send(panel.name, Input::Escape);
        panel.other->setFocus();
        QCOMPARE(panel.dataset.state(), Dataset::State::Edit);
        QVERIFY(!panel.dataset.isModified());
    }

    // The focus never leaves the edit, so post() itself has to fetch the pending text. The result
    // is read from the table by Id over the test's own connection, which shows it was really
    // stored.
    void postWritesThePendingText()
    {
        Panel panel;
        const int id = panel.database.insertRow(person(QStringLiteral("ab")));
        panel.open();
        send(panel.name, Input::Keys, QStringLiteral("c"));
        panel.dataset.post();
        QCOMPARE(panel.dataset.state(), Dataset::State::Browse);
        QCOMPARE(panel.database.value(id, QStringLiteral("Name")).toString(), QStringLiteral("abc"));
        QCOMPARE(panel.name->text(), QStringLiteral("abc"));
    }

    // A trailing x becomes upper case, outer blanks go and full-width digits turn into ASCII. "AB
    // 12" stays as it is, inner blank included.
    void identityCardNormalisedOnLeaving_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("lower-case x") << QStringLiteral("11010519491231002x") << QStringLiteral("11010519491231002X");
        QTest::newRow("blanks around") << QStringLiteral(" 110105199003071239  ") << QStringLiteral("110105199003071239");
        QTest::newRow("full-width digits") << QStringLiteral("１１０１０５１９９００３０７１２３９")
                                           << QStringLiteral("110105199003071239");
        QTest::newRow("already normal") << QStringLiteral("110105199003071239") << QStringLiteral("110105199003071239");
        QTest::newRow("anything else as typed") << QStringLiteral("AB 12") << QStringLiteral("AB 12");
    }
    void identityCardNormalisedOnLeaving()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Panel panel;
        // The Name edit of the panel serves as the identity-card edit here.
        panel.name->setDataField(QStringLiteral("IDCard"));
        panel.open({person(QStringLiteral("甲"))});
        QVERIFY(panel.activate());
        panel.name->setFocus();
        // The key puts the dataset into Edit and marks the text as modified. setText() then swaps
        // in the whole value at once, without key events.
        send(panel.name, Input::Keys, QStringLiteral("1"));
        panel.name->setText(typed);
        panel.other->setFocus();
        // The normalised form has to appear in the edit as well as in the record, with no change
        // left pending.
        QCOMPARE(panel.dataset.displayText(u"IDCard"), stored);
        QCOMPARE(panel.name->text(), stored);
        QVERIFY(!panel.name->isTextModified());
    }

    void cancelShowsTheStoredValue()
    {
        Panel panel;
        panel.open({person(QStringLiteral("ab"))});
        send(panel.name, Input::Keys, QStringLiteral("c"));
        // Writes the pending text into the record without a focus change, so cancel() has a
        // changed field to undo and not just unsaved text in the edit.
        panel.name->updateRecord();
        panel.dataset.cancel();
        QCOMPARE(panel.name->text(), QStringLiteral("ab"));
        QVERIFY(panel.name->isReadOnly());
    }
};

// Supplies the main() with a QApplication, which the widgets and the clipboard need.
QTEST_MAIN(TestDBEdit)
#include "test_dbedit.moc"
