#include "doubles.h"
#include "app/application.h"
#include "app/messages.h"
#include "app/controltable.h"
#include "app/mainwindow.h"

#include "core/texts.h"
#include "db/connect.h"
#include "db/dataset.h"
#include "widgets/dbedit.h"
#include "widgets/cropframe.h"
#include "widgets/photoview.h"
#include "widgets/previewimage.h"
#include "testdb.h"

#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace tolvane;
using namespace tolvane::app;
using namespace Qt::StringLiterals;
using tolvane::db::Dataset;
using tolvane::test::Backend;
using tolvane::test::TestDatabase;
using tolvane::test::RecordingMessageSink;

namespace {

/// @brief Records the texts and, with each information, the cursor the program shows then.
class CursorAtInformation : public RecordingMessageSink
{
public:
    void information(const QString &text) override
    {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        shapes << (cursor ? cursor->shape() : Qt::ArrowCursor);
        RecordingMessageSink::information(text);
    }
    QList<Qt::CursorShape> shapes;
};

/// @brief A main window with a recording message sink, shown and active so that focus moves for real.
struct Window
{
    RecordingMessageSink sink;
    ScopedMessageSink scope{&sink};
    MainWindow form;

    bool show()
    {
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }

    /// The connect command through its button; with empty edits it opens the embedded database.
    void connectEmbedded()
    {
        button("Button2")->click();
        sink.clear();
    }

    template <class W = QWidget>
    W *child(const QString &name) const
    {
        return form.findChild<W *>(name);
    }
    QLineEdit *edit(const QString &name) const { return child<QLineEdit>(name); }
    QPushButton *button(const QString &name) const { return child<QPushButton>(name); }

    /// Clicks @p name with the mouse, so that the focus moves first as it does for the operator.
    void click(const QString &name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    /// Gives the edit @p name the focus and types @p text.
    void type(const QString &name, const QString &text)
    {
        edit(name)->setFocus();
        QTest::keyClicks(edit(name), text);
    }
    /// Gives the edit @p name the focus and presses @p key.
    void press(const QString &name, Qt::Key key)
    {
        edit(name)->setFocus();
        QTest::keyClick(edit(name), key);
    }
};

QString captionOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QPushButton *>(widget))
        return button->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return {};
}

void seed(const TestDatabase &tdb, const QStringList &names)
{
    for (const QString &name : names)
        tdb.insertRow({{QStringLiteral("Name"), name}});
}

} // namespace

/// @brief The main window: layout, starting state, tab order, Enter and Esc, and the record buttons.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("TOLVANE_REGISTRY_FILE", m_dir.filePath(QStringLiteral("registry.ini")).toUtf8());
    }

    void startUpState()
    {
        Window w;
        QVERIFY(w.show());
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Tolvane"));
        for (QLineEdit *edit : w.form.findChildren<QLineEdit *>()) {
            const QString expected = edit == w.edit("Edit3") ? QStringLiteral("30") : QString();
            QCOMPARE(edit->objectName() + u'=' + edit->text(), edit->objectName() + u'=' + expected);
            QCOMPARE(edit->property(MainWindow::kInputMethodProperty).toString(), QStringLiteral("王码五笔型输入法86版"));
        }
        QCOMPARE(w.form.findChildren<QLineEdit *>().size(), 24);
        QVERIFY(w.child<QLabel>("Label7")->text().isEmpty());
        QVERIFY(w.child<QLabel>("Label8")->text().isEmpty());
        QVERIFY(w.child("QRShape2")->isHidden());
        QVERIFY(w.child("Shape1")->isVisible());
        QCOMPARE(w.edit("Edit2")->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), w.edit("Edit1"));
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(w.form.dataset().statement(), QStringLiteral("select * from EnrollData"));
        QVERIFY(w.child<widgets::PhotoView>("DBImage1")->picture().isNull());
        QVERIFY(w.button("Button2")->isDefault());
    }

    void fixedDialogFrame()
    {
        Window w;
        QVERIFY(w.show());
        QCOMPARE(w.form.size(), QSize(655, 488));
        QCOMPARE(w.form.minimumSize(), QSize(655, 488));
        QCOMPARE(w.form.maximumSize(), QSize(655, 488));
        const Qt::WindowFlags flags = w.form.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        // Centred on the desktop.
        const QRect screen = w.form.screen()->availableGeometry();
        const QPoint offset = w.form.frameGeometry().center() - screen.center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
    }

    // Every control of the window's table stands in its parent, at its rectangle, with its caption.
    void controlPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("caption"); // what the control shows after start
        for (const ControlRow &control : mainWindowControls()) {
            const QLatin1StringView name(control.name);
            QString caption;
            switch (control.kind) {
            case ControlKind::Label:
            case ControlKind::Button:
            case ControlKind::Group:
                // The crop coordinates are cleared at start.
                if (name != "Label7"_L1 && name != "Label8"_L1)
                    caption = QString::fromUtf8(control.caption);
                break;
            case ControlKind::Edit:
                if (name == "Edit3"_L1)
                    caption = QStringLiteral("30");
                break;
            default:
                break;
            }
            QTest::newRow(control.name) << QString(name) << QString::fromLatin1(control.parent) << control.rect << caption;
        }
    }
    void controlPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        Window w;
        auto *widget = w.child(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), rect);
        QCOMPARE(captionOf(widget), caption);
    }

    void decorationLinesTakeNoInput()
    {
        Window w;
        for (const char *name : {"Shape2", "Shape3", "Shape4", "Shape5", "Shape6", "Shape7", "Shape8"}) {
            QWidget *line = w.child(QLatin1StringView(name));
            QVERIFY2(line->testAttribute(Qt::WA_TransparentForMouseEvents), name);
            QCOMPARE(line->focusPolicy(), Qt::NoFocus);
        }
    }

    void tabOrderChain()
    {
        Window w;
        const QStringList expected = {
            "DBImage1", "Button1", "Edit1", "Edit2", "Edit15", "Edit16", "Button2",
            "DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5", "DBEdit6", "DBEdit7", "DBEdit8",
            "Button3", "Button4", "Button5", "Button6", "Button7", "Button8", "Button9", "Button10", "Button11",
            "Button12", "Edit3", "Button13", "Edit14", "Button18",
            "Edit9", "Edit10", "Edit11", "Edit12", "Edit13", "Button16", "Button17",
            "Edit4", "Edit5", "Edit6", "Edit7", "Edit8", "Button14", "Button15", "Button19"};
        QStringList chain;
        QWidget *const first = w.child<widgets::PhotoView>("DBImage1");
        QWidget *widget = first;
        do {
            if (widget->focusPolicy() & Qt::TabFocus)
                chain << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != first && chain.size() <= expected.size());
        QCOMPARE(chain, expected);
    }

    void tabKeyMoves_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("into the record panel") << "Button2" << "DBEdit1";
        QTest::newRow("editing buttons before the moves") << "DBEdit8" << "Button3";
        QTest::newRow("into the arrangement group") << "Button12" << "Edit3";
        QTest::newRow("substring group before exact group") << "Button18" << "Edit9";
        QTest::newRow("exact group after substring group") << "Button17" << "Edit4";
        QTest::newRow("last to first") << "Button19" << "DBImage1";
    }
    void tabKeyMoves()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Window w;
        QVERIFY(w.show());
        auto *start = w.child(from);
        start->setFocus();
        QCOMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
    }

    void enterRunsConnect_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("user") << "Edit1";
        QTest::newRow("port") << "Edit16";
        QTest::newRow("room size") << "Edit3";
        QTest::newRow("exam time") << "Edit14";
        QTest::newRow("exact search") << "Edit4";
        QTest::newRow("substring search") << "Edit13";
        QTest::newRow("bound edit") << "DBEdit2";
    }
    void enterRunsConnect()
    {
        QFETCH(QString, edit);
        TestDatabase tdb(Backend::Sqlite);
        seed(tdb, {QStringLiteral("n1")});
        Window w;
        QVERIFY(w.show());
        w.press(edit, Qt::Key_Return);
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        QCOMPARE(w.edit("DBEdit2")->text(), QStringLiteral("n1"));
        QFile registry(qEnvironmentVariable("TOLVANE_REGISTRY_FILE"));
        QVERIFY(registry.open(QIODevice::ReadOnly));
        QVERIFY(registry.readAll().contains("DBMSSOCN"));
    }

    void connectClearsTheLogin()
    {
        TestDatabase tdb(Backend::Sqlite);
        Window w;
        w.edit("Edit1")->setText(QStringLiteral("sa"));
        w.edit("Edit2")->setText(QStringLiteral("secret"));
        w.button("Button2")->click();
        QCOMPARE(w.sink.errors(), QStringList());
        for (const char *name : {"Edit1", "Edit2", "Edit15", "Edit16"})
            QVERIFY2(w.edit(QLatin1StringView(name))->text().isEmpty(), name);
    }

    void failedConnectKeepsTheLogin()
    {
        Window w;
        w.edit("Edit1")->setText(QStringLiteral("sa"));
        w.edit("Edit15")->setText(QStringLiteral("127.0.0.1"));
        w.edit("Edit16")->setText(QStringLiteral("1"));
        w.click("Button2");
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors().size(), 1);
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(w.edit("Edit1")->text(), QStringLiteral("sa"));
        QCOMPARE(w.edit("Edit15")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(w.edit("Edit16")->text(), QStringLiteral("1"));
    }

    void escapeKeepsTheWindow_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::newRow("edit") << "Edit1";
        QTest::newRow("bound edit") << "DBEdit1";
        QTest::newRow("button") << "Button8";
    }
    void escapeKeepsTheWindow()
    {
        QFETCH(QString, widget);
        Window w;
        QVERIFY(w.show());
        auto *target = w.child(widget);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(w.form.isVisible());
        w.form.reject();
        QVERIFY(w.form.isVisible());
    }

    void commandErrorsBeforeConnect_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("errors");
        const QString closed = QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.");
        QTest::newRow("first") << "Button8" << QStringList{closed};
        QTest::newRow("prior") << "Button9" << QStringList{closed};
        QTest::newRow("next") << "Button10" << QStringList{closed};
        QTest::newRow("last") << "Button11" << QStringList{closed};
        QTest::newRow("insert") << "Button3" << QStringList{closed};
        QTest::newRow("save") << "Button4" << QStringList{QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")};
        QTest::newRow("cancel") << "Button5" << QStringList();
        QTest::newRow("delete") << "Button6" << QStringList{closed};
    }
    void commandErrorsBeforeConnect()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, errors);
        Window w;
        QVERIFY(w.show());
        w.click(button);
        QCOMPARE(w.sink.errors(), errors);
        QCOMPARE(w.sink.informations(), QStringList());
        // The loop went on: the window still takes clicks.
        w.click(button);
        QCOMPARE(w.sink.errors().size(), errors.size() * 2);
    }

    // The command shows its own error box: with the application's last guard off, an error
    // that reached it would leave the click as an exception.
    void commandErrorsStopInTheCommand()
    {
        auto *application = qobject_cast<Application *>(qApp);
        QVERIFY(application);
        Window w;
        QVERIFY(w.show());
        application->setCatchingErrors(false);
        const auto restore = qScopeGuard([application] { application->setCatchingErrors(true); });
        bool escaped = false;
        try {
            w.click(QStringLiteral("Button4"));
        } catch (...) {
            escaped = true;
        }
        QVERIFY(!escaped);
        QCOMPARE(w.sink.errors(), QStringList{QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")});
    }

    void moveMessages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("current");
        const QString head = QStringLiteral("移到记录头了！");
        const QString tail = QStringLiteral("移到记录尾了！");
        QTest::newRow("<< right after connecting") << 2 << QStringList{"Button9"} << QStringList{head} << "n1";
        QTest::newRow(">> moves without a message") << 2 << QStringList{"Button10"} << QStringList() << "n2";
        QTest::newRow(">> on the last record") << 2 << QStringList{"Button11", "Button10"} << QStringList{tail} << "n2";
        QTest::newRow("<< from the second record, twice")
            << 2 << QStringList{"Button10", "Button9", "Button9"} << QStringList{head} << "n1";
        QTest::newRow("one record: >> then <<") << 1 << QStringList{"Button10", "Button9"} << QStringList{tail, head}
                                              << "n1";
        QTest::newRow("empty: << and >>") << 0 << QStringList{"Button9", "Button10", "Button8", "Button11"}
                                          << QStringList{head, tail} << "";
    }
    void moveMessages()
    {
        QFETCH(int, rows);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, messages);
        QFETCH(QString, current);
        TestDatabase tdb(Backend::Sqlite);
        seed(tdb, QStringList{"n1", "n2"}.first(rows));
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        for (const QString &button : buttons)
            w.click(button);
        QCOMPARE(w.sink.informations(), messages);
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(w.edit("DBEdit2")->text(), current);
    }

    void batchAndSearchCommandsReportSuccess_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("seat assignment") << "Button13";
        QTest::newRow("exam time") << "Button18";
        QTest::newRow("exact search") << "Button14";
        QTest::newRow("substring search") << "Button16";
    }
    void batchAndSearchCommandsReportSuccess()
    {
        QFETCH(QString, button);
        TestDatabase tdb(Backend::Sqlite);
        seed(tdb, {QStringLiteral("n1"), QStringLiteral("n2")});
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        CursorAtInformation cursors;
        const tolvane::app::ScopedMessageSink scope{&cursors};
        w.click(button);
        QCOMPARE(cursors.errors(), QStringList());
        QCOMPARE(cursors.informations(), QStringList{QStringLiteral("本操作成功完成")});
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        // Busy while the command runs; the ordinary pointer once it has returned.
        QCOMPARE(cursors.shapes, QList<Qt::CursorShape>{Qt::WaitCursor});
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // After connecting, the operator types into a bound edit and acts. Steps: "type TEXT" and
    // "key NAME" go to the row's edit, "click BUTTON" clicks with the mouse, "close" closes the window.
    void typeIntoBoundEdit_data()
    {
        QTest::addColumn<QStringList>("names");   // the table's rows before connecting
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("atPress"); // the edit's field in the dataset at each button press
        QTest::addColumn<Dataset::State>("state");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("stored"); // the edit's column, row by row, once the window is gone
        QTest::addColumn<QStringList>("informations");
        QTest::addColumn<QStringList>("errors");
        using L = QStringList;
        const L one{"n1"};
        const L two{"n1", "n2"};
        const L none;
        const L alias{tolvane::texts::aliasConfigured()};
        using S = Dataset::State;
        QTest::newRow("typing starts an edit")
            << one << "DBEdit2" << L{"type x"} << none << S::Edit << "n1x" << one << none << none;
        // Enter presses the connect button with the focus left in the edit, so the text stays unwritten;
        // the alias step runs again, then the open connection refuses new parameters.
        QTest::newRow("Enter while editing keeps the record")
            << one << "DBEdit2" << L{"type x", "key Return"} << one << S::Edit << "n1x" << one << alias
            << L{"Operation is not allowed when the object is open."};
        QTest::newRow("closing drops the edit unasked")
            << one << "DBEdit2" << L{"type x", "close"} << none << S::Edit << "n1x" << one << none << none;
        // The press moves the focus, and so writes the edit's text, before the click's command runs.
        QTest::newRow("typed, then >> saves and moves")
            << two << "DBEdit2" << L{"key End", "type x", "click Button10"} << L{"n1x"} << S::Browse << "n2"
            << L{"n1x", "n2"} << none << none;
        QTest::newRow("typed, Esc, then >> saves nothing")
            << two << "DBEdit2" << L{"type x", "key Escape", "click Button10"} << L{"n1"} << S::Browse << "n2" << two
            << none << none;
        QTest::newRow("insert starts a new record")
            << none << "DBEdit4" << L{"click Button3"} << L{""} << S::Insert << "" << none << none << none;
        QTest::newRow("insert, type, save")
            << none << "DBEdit4" << L{"click Button3", "type 110101", "click Button4"} << L{"", "110101"} << S::Browse
            << "110101" << L{"110101"} << none << none;
        QTest::newRow("insert, type, save, delete")
            << none << "DBEdit4" << L{"click Button3", "type 110101", "click Button4", "click Button6"}
            << L{"", "110101", "110101"} << S::Browse << "" << none << none << none;
        QTest::newRow("cancel drops the edit")
            << one << "DBEdit2" << L{"type x", "click Button5"} << L{"n1x"} << S::Browse << "n1" << one << none << none;
        QTest::newRow("refresh after cancel drops the edit")
            << one << "DBEdit2" << L{"type x", "click Button5", "type y", "click Button7"} << L{"n1x", "n1y"}
            << S::Browse << "n1" << one << none << none;
    }
    void typeIntoBoundEdit()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, edit);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, atPress);
        QFETCH(Dataset::State, state);
        QFETCH(QString, shown);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, informations);
        QFETCH(QStringList, errors);
        TestDatabase tdb(Backend::Sqlite);
        seed(tdb, names);
        auto w = std::make_unique<Window>();
        QVERIFY(w->show());
        w->connectEmbedded();
        const QString field = w->child<widgets::DBEdit>(edit)->dataField();
        QStringList pressed;
        for (QPushButton *button : w->form.findChildren<QPushButton *>()) {
            QObject::connect(button, &QPushButton::pressed, &w->form,
                             [&] { pressed << w->form.dataset().displayText(field); });
        }
        for (const QString &step : steps) {
            const QString verb = step.section(u' ', 0, 0);
            const QString argument = step.section(u' ', 1);
            if (verb == u"type") {
                w->type(edit, argument);
            } else if (verb == u"key") {
                bool known = false;
                const int key = QMetaEnum::fromType<Qt::Key>().keyToValue(("Key_" + argument).toLatin1(), &known);
                QVERIFY2(known, qPrintable(step));
                w->press(edit, Qt::Key(key));
            } else if (verb == u"click") {
                w->click(argument);
            } else if (verb == u"close") {
                QVERIFY(w->form.close());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QCOMPARE(pressed, atPress);
        QCOMPARE(w->form.dataset().state(), state);
        QCOMPARE(w->edit(edit)->text(), shown);
        QCOMPARE(w->form.isVisible(), !steps.contains(QStringLiteral("close")));
        QCOMPARE(w->sink.informations(), informations);
        QCOMPARE(w->sink.errors(), errors);
        w.reset();
        QSqlQuery query(tdb.admin());
        QVERIFY(query.exec(QStringLiteral("SELECT %1 FROM EnrollData ORDER BY Id").arg(field)));
        QStringList values;
        while (query.next())
            values << query.value(0).toString();
        QCOMPARE(values, stored);
    }

    void passwordShowsAsterisks()
    {
        Window w;
        QVERIFY(w.show());
        QLineEdit *password = w.edit(QStringLiteral("Edit2"));
        password->setFocus();
        QTest::keyClicks(password, QStringLiteral("pw;x"));
        QCOMPARE(password->text(), QStringLiteral("pw;x"));
        QCOMPARE(password->displayText(), QStringLiteral("****"));
        // Only the password edit masks differently: the user edit keeps the window's style.
        QCOMPARE(w.edit(QStringLiteral("Edit1"))->style(), w.form.style());
    }
};

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    setApplicationTitle();
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
