#include "otherdesk.h"
#include "doubles.h"
#include "shownwindow.h"
#include "app/application.h"
#include "app/messages.h"
#include "app/controltable.h"
#include "app/mainwindow.h"
#include "app/windowcontrols.h"

#include "core/texts.h"
#include "db/connect.h"
#include "db/dataset.h"
#include "widgets/dbedit.h"
#include "widgets/cropframe.h"
#include "widgets/photoview.h"
#include "widgets/previewimage.h"
#include "controls.h"
#include "tempenv.h"
#include "candidates.h"
#include "testdb.h"

#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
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
using namespace tolvane::test;
using namespace tolvane::app;
using tolvane::db::Dataset;

/// A control of the main window, for data rows; see test::handle.
using ControlHandle = tolvane::test::Handle<MainWindowControls>;
// Needed for handles to stand in data columns and be fetched back by type.
Q_DECLARE_METATYPE(ControlHandle)
/// A button of the main window.
using ButtonHandle = QPushButton *MainWindowControls::*;
Q_DECLARE_METATYPE(ButtonHandle)
/// An edit bound to a field of the current record.
using BoundEdit = tolvane::widgets::DBEdit *RecordEdits::*;
Q_DECLARE_METATYPE(BoundEdit)

namespace {

/// @brief Records the texts and, with each information, the cursor the program shows then.
class CursorAtInformation : public RecordingMessageSink
{
public:
    // Reads the cursor before passing the text on, while the reporting command is still running.
    // Without an override cursor it notes the plain arrow, so shapes gains one entry for each
    // information.
    void information(const QString &text) override
    {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        shapes << (cursor ? cursor->shape() : Qt::ArrowCursor);
        RecordingMessageSink::information(text);
    }
    QList<Qt::CursorShape> shapes;
};

/// The handle of the bound edit @p member of the record's edits.
ControlHandle boundEdit(widgets::DBEdit *RecordEdits::*member)
{
    // Captures the member pointer by value, so the handle stays valid after this function returns
    // and can be applied to a window made later.
    return [member](const MainWindowControls &controls) -> QWidget * { return controls.record.*member; };
}

/// @brief A main window with a recording message sink, shown and active so that focus moves for real.
struct Window : test::ShownMainWindow
{
    /// The connect command through its button; with empty edits it opens the embedded database.
    void connectEmbedded()
    {
        ui.connect->click();
        // Drops the alias information that connecting reports, so a test compares just the
        // messages of its own commands.
        sink.clear();
    }

    QWidget *operator[](const ControlHandle &control) const { return control(ui); }
    QPushButton *operator[](ButtonHandle button) const { return ui.*button; }
};

// Reads the visible text by widget type: a label's or button's text, a group box's title, an
// edit's content. Other widgets give an empty string, which is what controlPlaces expects of kinds
// without a caption.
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

} // namespace

/// @brief The main window: layout, starting state, tab order, Enter and Esc, and the record buttons.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before the test functions; if it fails, Qt Test skips them. The directory is a
        // member, so it outlives each test that connects.
        QVERIFY(tolvane::test::useRegistryIn(m_dir));
    }

    void startUpState()
    {
        Window w;
        QVERIFY(w.show());
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Tolvane"));
        for (QLineEdit *edit : w.form.findChildren<QLineEdit *>()) {
            const QString expected = edit == w.ui.roomSize ? QStringLiteral("30") : QString();
            // The name is joined to both sides so that a failure tells which edit differs, for
            // example "user=x" against "user=".
            QCOMPARE(edit->objectName() + u'=' + edit->text(), edit->objectName() + u'=' + expected);
            QCOMPARE(edit->property(MainWindow::kInputMethodProperty).toString(), QStringLiteral("王码五笔型输入法86版"));
        }
        // Keeps the loop above from passing on missing edits. The edits in the tab order add up
        // the same way: 4 for the login, 8 for the record, room size and exam time, and 5 for each
        // of the two searches.
        QCOMPARE(w.form.findChildren<QLineEdit *>().size(), 24);
        QVERIFY(w.ui.cropX->text().isEmpty());
        QVERIFY(w.ui.cropY->text().isEmpty());
        QVERIFY(w.ui.captureShape->isHidden());
        QVERIFY(w.ui.cropFrame->isVisible());
        QCOMPARE(w.ui.password->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), w.ui.user);
        // The statement is already set at start, but nothing has been opened yet; that waits for
        // the connect command.
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(w.form.dataset().statement(), QStringLiteral("select * from EnrollData"));
        QVERIFY(w.ui.recordPhoto->picture().isNull());
        // The default button is what Enter presses from an edit, which enterRunsConnect relies on.
        QVERIFY(w.ui.connect->isDefault());
    }

    void fixedDialogFrame()
    {
        Window w;
        QVERIFY(w.show());
        QCOMPARE(w.form.size(), QSize(655, 488));
        // Equal minimum and maximum sizes are what keep the frame from being resized.
        QCOMPARE(w.form.minimumSize(), QSize(655, 488));
        QCOMPARE(w.form.maximumSize(), QSize(655, 488));
        const Qt::WindowFlags flags = w.form.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        // Centred on the desktop.
        const QRect screen = w.form.screen()->availableGeometry();
        // Centres are whole pixels, so halving an odd size can shift each axis by one; one pixel
        // in x and one in y give the 2 allowed here.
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
            // Labels, buttons and groups are expected to show their table caption. For the other
            // kinds the text stays empty, and so must captionOf's answer.
            switch (control.kind) {
            case ControlKind::Label:
            case ControlKind::Button:
            case ControlKind::Group:
                caption = QString::fromUtf8(control.caption);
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
        auto *widget = test::controlOf(w.form, qPrintable(name));
        QVERIFY(widget);
        // A widget's geometry is relative to its parent, so the rectangle below means something
        // only once the parent is confirmed.
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), rect);
        // The crop coordinates are cleared at start; the room size starts at 30.
        if (widget == w.ui.cropX || widget == w.ui.cropY)
            caption.clear();
        else if (widget == w.ui.roomSize)
            caption = QStringLiteral("30");
        QCOMPARE(captionOf(widget), caption);
    }

    void decorationLinesTakeNoInput()
    {
        Window w;
        int lines = 0;
        for (const ControlRow &row : mainWindowControls()) {
            if (row.kind != ControlKind::Line)
                continue;
            ++lines;
            QWidget *line = test::controlOf(w.form, row.name);
            QVERIFY2(line, row.name);
            QVERIFY2(line->testAttribute(Qt::WA_TransparentForMouseEvents), row.name);
            QCOMPARE(line->focusPolicy(), Qt::NoFocus);
        }
        // Fails if the table loses its lines, in which case the loop would have checked nothing.
        QCOMPARE(lines, 7);
    }

    void tabOrderChain()
    {
        Window w;
        const MainWindowControls &c = w.ui;
        const RecordEdits &r = c.record;
        const SearchEdits &exact = c.exactSearch;
        const SearchEdits &substring = c.substringSearch;
        QStringList expected;
        // The explicit element type is needed because the listed controls are pointers to
        // different widget classes, from which the compiler could not deduce one.
        for (const QWidget *control : std::initializer_list<const QWidget *>{
                 c.recordPhoto, c.takePicture, c.user, c.password, c.address, c.port, c.connect,
                 r.examYear, r.name, r.sex, r.idCard, r.college, r.major, r.grade, r.phone,
                 c.addRecord, c.saveRecord, c.cancelRecord, c.deleteRecord, c.refreshRecords,
                 c.firstRecord, c.previousRecord, c.nextRecord, c.lastRecord,
                 c.loadPictureFile, c.roomSize, c.assignSeats, c.examTime, c.stampExamTime,
                 substring.name, substring.idCard, substring.college, substring.major, substring.grade,
                 c.searchSubstring, c.printSubstring,
                 exact.name, exact.idCard, exact.college, exact.major, exact.grade, c.searchExact, c.printExact,
                 c.selectCamera})
            expected << control->objectName();
        // Guards the expected list itself: 7 up to connect, 8 record edits, 9 record buttons, 5
        // for picture and arrangement, 7 for each search, and the camera choice make 44.
        QCOMPARE(expected.size(), 44);
        QStringList chain;
        QWidget *const first = c.recordPhoto;
        QWidget *widget = first;
        // The focus chain is a ring, so the walk ends on coming back to its start. The size limit
        // stops it at the 45th name, which is enough for the comparison to fail on a chain that is
        // too long.
        do {
            // Tests the tab bit, which is also part of strong and wheel focus; labels, groups and
            // other widgets without it are in the ring but are skipped.
            if (widget->focusPolicy() & Qt::TabFocus)
                chain << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != first && chain.size() <= expected.size());
        QCOMPARE(chain, expected);
    }

    void tabKeyMoves_data()
    {
        // These rows press Tab where one group of controls hands over to the next. They complement
        // tabOrderChain, which reads the chain without sending a key.
        QTest::addColumn<ControlHandle>("from");
        QTest::addColumn<ControlHandle>("to");
        using C = MainWindowControls;
        QTest::newRow("into the record panel") << handle(&C::connect) << boundEdit(&RecordEdits::examYear);
        QTest::newRow("editing buttons before the moves") << boundEdit(&RecordEdits::phone) << handle(&C::addRecord);
        QTest::newRow("into the arrangement group") << handle(&C::loadPictureFile) << handle(&C::roomSize);
        // The search edits sit one level down, in a nested struct that a pointer to a direct
        // member cannot reach, so a lambda finds them.
        QTest::newRow("substring group before exact group")
            << handle(&C::stampExamTime) << ControlHandle([](const C &c) -> QWidget * { return c.substringSearch.name; });
        QTest::newRow("exact group after substring group")
            << handle(&C::printSubstring) << ControlHandle([](const C &c) -> QWidget * { return c.exactSearch.name; });
        // The chain closes: Tab on the last stop leads back to the first.
        QTest::newRow("last to first") << handle(&C::selectCamera) << handle(&C::recordPhoto);
    }
    void tabKeyMoves()
    {
        QFETCH(ControlHandle, from);
        QFETCH(ControlHandle, to);
        Window w;
        QVERIFY(w.show());
        auto *start = w[from];
        start->setFocus();
        // Confirms the starting point, so that a control refusing focus is not mistaken for a
        // wrong Tab step.
        QCOMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), w[to]->objectName());
    }

    void enterRunsConnect_data()
    {
        // Edits from the login, arrangement, both searches and the record panel stand for the
        // window as a whole: Enter connects from each, even where a search button is nearer.
        QTest::addColumn<ControlHandle>("edit");
        using C = MainWindowControls;
        QTest::newRow("user") << handle(&C::user);
        QTest::newRow("port") << handle(&C::port);
        QTest::newRow("room size") << handle(&C::roomSize);
        QTest::newRow("exam time") << handle(&C::examTime);
        QTest::newRow("exact search") << ControlHandle([](const C &c) -> QWidget * { return c.exactSearch.name; });
        QTest::newRow("substring search") << ControlHandle([](const C &c) -> QWidget * { return c.substringSearch.grade; });
        QTest::newRow("bound edit") << boundEdit(&RecordEdits::name);
    }
    void enterRunsConnect()
    {
        QFETCH(ControlHandle, edit);
        // Made and seeded before the window and declared first, so it also outlives it; the
        // connection finds the record n1 waiting.
        TestDatabase tdb(Backend::Sqlite);
        seedNames(tdb, {QStringLiteral("n1")});
        Window w;
        QVERIFY(w.show());
        test::pressIn(w[edit], Qt::Key_Return);
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        // Connecting opens the dataset on its first record, and the bound edits fill at once.
        QCOMPARE(w.ui.record.name->text(), QStringLiteral("n1"));
        QFile registry(qEnvironmentVariable("TOLVANE_REGISTRY_FILE"));
        QVERIFY(registry.open(QIODevice::ReadOnly));
        // Shows that the alias step really wrote to the registry file and did not merely report
        // it.
        QVERIFY(registry.readAll().contains("DBMSSOCN"));
    }

    void connectClearsTheLogin()
    {
        TestDatabase tdb(Backend::Sqlite);
        Window w;
        w.ui.user->setText(QStringLiteral("sa"));
        w.ui.password->setText(QStringLiteral("secret"));
        w.ui.connect->click();
        QCOMPARE(w.sink.errors(), QStringList());
        // Checked after a connection that raised no error; failedConnectKeepsTheLogin covers the
        // opposite case, where the texts must stay.
        for (const QLineEdit *edit : {w.ui.user, w.ui.password, w.ui.address, w.ui.port})
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    }

    void failedConnectKeepsTheLogin()
    {
        Window w;
        w.ui.user->setText(QStringLiteral("sa"));
        // With an address given, the command tries a server instead of the embedded database. The
        // test counts on nothing answering at this port.
        w.ui.address->setText(QStringLiteral("127.0.0.1"));
        w.ui.port->setText(QStringLiteral("1"));
        test::clickWithMouse(w.ui.connect);
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        // The alias information and exactly one error both appear: the failure is reported once,
        // and the dataset stays inactive.
        QCOMPARE(w.sink.errors().size(), 1);
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(w.ui.user->text(), QStringLiteral("sa"));
        QCOMPARE(w.ui.address->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(w.ui.port->text(), QStringLiteral("1"));
    }

    /// An empty user name is refused where a failed connect comes: after the alias and its box,
    /// with the login kept; no field is tested before.
    void emptyUserIsRefusedAfterTheAlias()
    {
        Window w;
        w.ui.password->setText(QStringLiteral("pw"));
        w.ui.address->setText(QStringLiteral("127.0.0.1"));
        w.ui.port->setText(QStringLiteral("1"));
        test::clickWithMouse(w.ui.connect);
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors(), QStringList{tolvane::texts::emptyUser() + u'.'}); // the box adds its full stop
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(w.ui.password->text(), QStringLiteral("pw"));
        QCOMPARE(w.ui.address->text(), QStringLiteral("127.0.0.1"));
    }

    /// No root certificate and no mode named: the connect is refused where a failed one comes, in
    /// the settings file's words, with the login kept.
    void missingRootCertificateIsRefusedAfterTheAlias()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldRoot = qgetenv("TOLVANE_TLS_ROOT_CERT");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldRoot.isEmpty())
                qunsetenv("TOLVANE_TLS_ROOT_CERT");
            else
                qputenv("TOLVANE_TLS_ROOT_CERT", oldRoot);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("TOLVANE_TLS_ROOT_CERT");
        Window w;
        w.ui.user->setText(QStringLiteral("sa"));
        w.ui.address->setText(QStringLiteral("127.0.0.1"));
        w.ui.port->setText(QStringLiteral("1"));
        test::clickWithMouse(w.ui.connect);
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors(),
                 QStringList{QStringLiteral("No root certificate for verify-full: put the site's certificate in "
                                            "~/.postgresql/root.crt, or set tlsRootCert (or tls=disable) in the "
                                            "[server] group of Tolvane.ini.")});
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(w.ui.user->text(), QStringLiteral("sa"));
        QCOMPARE(w.ui.address->text(), QStringLiteral("127.0.0.1"));
    }

    void escapeKeepsTheWindow_data()
    {
        QTest::addColumn<ControlHandle>("widget");
        QTest::newRow("edit") << handle(&MainWindowControls::user);
        QTest::newRow("bound edit") << boundEdit(&RecordEdits::examYear);
        QTest::newRow("button") << handle(&MainWindowControls::firstRecord);
    }
    void escapeKeepsTheWindow()
    {
        QFETCH(ControlHandle, widget);
        Window w;
        QVERIFY(w.show());
        test::pressIn(w[widget], Qt::Key_Escape);
        QVERIFY(w.form.isVisible());
        // In a QDialog, Escape leads to reject(), which normally hides the dialog. Calling it
        // directly covers the case where the focused control consumed the key.
        w.form.reject();
        QVERIFY(w.form.isVisible());
    }

    void commandErrorsBeforeConnect_data()
    {
        QTest::addColumn<ButtonHandle>("button");
        QTest::addColumn<QStringList>("errors");
        using C = MainWindowControls;
        const QString closed = QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.");
        QTest::newRow("first") << ButtonHandle(&C::firstRecord) << QStringList{closed};
        QTest::newRow("prior") << ButtonHandle(&C::previousRecord) << QStringList{closed};
        QTest::newRow("next") << ButtonHandle(&C::nextRecord) << QStringList{closed};
        QTest::newRow("last") << ButtonHandle(&C::lastRecord) << QStringList{closed};
        QTest::newRow("insert") << ButtonHandle(&C::addRecord) << QStringList{closed};
        // Saving asks for an edit or insert in progress, so its message differs from the
        // closed-dataset error of the moves.
        QTest::newRow("save") << ButtonHandle(&C::saveRecord)
                              << QStringList{QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")};
        // Cancelling with nothing in progress is no error, even on a closed dataset, so the list
        // is empty.
        QTest::newRow("cancel") << ButtonHandle(&C::cancelRecord) << QStringList();
        QTest::newRow("delete") << ButtonHandle(&C::deleteRecord) << QStringList{closed};
    }
    void commandErrorsBeforeConnect()
    {
        QFETCH(ButtonHandle, button);
        QFETCH(QStringList, errors);
        Window w;
        QVERIFY(w.show());
        test::clickWithMouse(w[button]);
        QCOMPARE(w.sink.errors(), errors);
        QCOMPARE(w.sink.informations(), QStringList());
        // The loop went on: the window still takes clicks.
        test::clickWithMouse(w[button]);
        // Each click reports again, so the count doubles: one error becomes two, and for cancel
        // zero stays zero.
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
        // Restores catching on every way out, including the early return of a failing QVERIFY or
        // QCOMPARE, so later tests run with the guard on.
        const auto restore = qScopeGuard([application] { application->setCatchingErrors(true); });
        bool escaped = false;
        try {
            test::clickWithMouse(w.ui.saveRecord);
        } catch (...) {
            escaped = true;
        }
        QVERIFY(!escaped);
        QCOMPARE(w.sink.errors(), QStringList{QStringLiteral("ADOQuery1: Dataset not in edit or insert mode.")});
    }

    void moveMessages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<ButtonHandle>>("buttons");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("current");
        using B = QList<ButtonHandle>;
        using C = MainWindowControls;
        const QString head = QStringLiteral("移到记录头了！");
        const QString tail = QStringLiteral("移到记录尾了！");
        // Connecting lands on the first record, so moving back has nowhere to go: the message
        // appears and n1 stays current.
        QTest::newRow("<< right after connecting") << 2 << B{&C::previousRecord} << QStringList{head} << "n1";
        QTest::newRow(">> moves without a message") << 2 << B{&C::nextRecord} << QStringList() << "n2";
        // Going to the last record is silent; the step past it gives the message and leaves n2
        // shown.
        QTest::newRow(">> on the last record") << 2 << B{&C::lastRecord, &C::nextRecord} << QStringList{tail} << "n2";
        // From n1 the clicks go to n2, back to n1, then against the start. Reaching the first
        // record is silent and just the third click reports, hence one message for three clicks.
        QTest::newRow("<< from the second record, twice")
            << 2 << B{&C::nextRecord, &C::previousRecord, &C::previousRecord} << QStringList{head} << "n1";
        // A single record is both first and last, so each direction gives its own message.
        QTest::newRow("one record: >> then <<") << 1 << B{&C::nextRecord, &C::previousRecord}
                                              << QStringList{tail, head} << "n1";
        // With no records the two steps still report the start and the end, while the jumps to
        // first and last say nothing: four clicks, two messages.
        QTest::newRow("empty: << and >>") << 0
                                          << B{&C::previousRecord, &C::nextRecord, &C::firstRecord, &C::lastRecord}
                                          << QStringList{head, tail} << "";
    }
    void moveMessages()
    {
        QFETCH(int, rows);
        QFETCH(QList<ButtonHandle>, buttons);
        QFETCH(QStringList, messages);
        QFETCH(QString, current);
        TestDatabase tdb(Backend::Sqlite);
        // Takes the leading names, so 0 gives an empty table, 1 gives n1 and 2 gives both. The
        // rows must stay within 0 to 2.
        seedNames(tdb, QStringList{"n1", "n2"}.first(rows));
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        for (const ButtonHandle button : buttons)
            test::clickWithMouse(w[button]);
        QCOMPARE(w.sink.informations(), messages);
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(w.ui.record.name->text(), current);
    }

    void batchAndSearchCommandsReportSuccess_data()
    {
        QTest::addColumn<ButtonHandle>("button");
        using C = MainWindowControls;
        QTest::newRow("seat assignment") << ButtonHandle(&C::assignSeats);
        QTest::newRow("exam time") << ButtonHandle(&C::stampExamTime);
        QTest::newRow("exact search") << ButtonHandle(&C::searchExact);
        QTest::newRow("substring search") << ButtonHandle(&C::searchSubstring);
    }
    void batchAndSearchCommandsReportSuccess()
    {
        QFETCH(ButtonHandle, button);
        TestDatabase tdb(Backend::Sqlite);
        seedNames(tdb, {QStringLiteral("n1"), QStringLiteral("n2")});
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        CursorAtInformation cursors;
        // Installed after connecting, so it receives just the command's own messages. It is
        // declared after the window and therefore goes first when the test ends.
        const tolvane::app::ScopedMessageSink scope{&cursors};
        test::clickWithMouse(w[button]);
        QCOMPARE(cursors.errors(), QStringList());
        QCOMPARE(cursors.informations(), QStringList{QStringLiteral("本操作成功完成")});
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        // Busy while the command runs; the ordinary pointer once it has returned.
        QCOMPARE(cursors.shapes, QList<Qt::CursorShape>{Qt::WaitCursor});
        // An override cursor left behind would stay on the whole application and spoil the tests
        // that follow.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void busyEmbeddedFileIsTold()
    {
        // Another desk's batch holds the file past the busy time-out (the answer time-out, a second
        // here): the batch waits with the busy cursor, then tells the other-desk text, not SQLite's.
        TestDatabase tdb(Backend::Sqlite);
        seedNames(tdb, {QStringLiteral("n1"), QStringLiteral("n2")});
        qputenv("TOLVANE_ANSWER_TIMEOUT", "1");
        const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_ANSWER_TIMEOUT"); });
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        OtherDeskWriting other(qEnvironmentVariable("TOLVANE_EMBEDDED_DB"));
        QVERIFY2(other.held(), "the other desk did not take the lock");
        test::clickWithMouse(w.ui.assignSeats);
        QCOMPARE(w.sink.errors().size(), 1);
        QVERIFY2(w.sink.errors().front().endsWith(
                     QStringLiteral("Another desk is writing to the embedded database; nothing was changed. Try again.")),
                 qPrintable(w.sink.errors().front()));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(other.release());
        w.sink.clear();
        test::clickWithMouse(w.ui.assignSeats);
        QCOMPARE(w.sink.errors(), QStringList());
    }

    // After connecting, the operator types into a bound edit and acts. Steps: "type TEXT" and
    // "key NAME" go to the row's edit, "click BUTTON" clicks a record button with the mouse (next, add,
    // save, cancel, delete, refresh), "close" closes the window.
    void typeIntoBoundEdit_data()
    {
        QTest::addColumn<QStringList>("names");   // the table's rows before connecting
        QTest::addColumn<BoundEdit>("edit");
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
        const BoundEdit name = &RecordEdits::name;
        const BoundEdit idCard = &RecordEdits::idCard;
        // The x is appended to n1 and puts the dataset in edit state, but nothing saves it, so the
        // table still holds n1. No button was pressed, hence the empty atPress list.
        QTest::newRow("typing starts an edit")
            << one << name << L{"type x"} << none << S::Edit << "n1x" << one << none << none;
        // Enter presses the connect button with the focus left in the edit, so the text stays unwritten;
        // the alias step runs again, then the open connection refuses new parameters.
        QTest::newRow("Enter while editing keeps the record")
            << one << name << L{"type x", "key Return"} << one << S::Edit << "n1x" << one << alias
            << L{"Operation is not allowed when the object is open."};
        // Closing neither asks nor saves: the edit state and the text n1x remain in the window
        // object, while the table keeps n1.
        QTest::newRow("closing drops the edit unasked")
            << one << name << L{"type x", "close"} << none << S::Edit << "n1x" << one << none << none;
        // The press moves the focus, and so writes the edit's text, before the click's command runs.
        QTest::newRow("typed, then >> saves and moves")
            << two << name << L{"key End", "type x", "click next"} << L{"n1x"} << S::Browse << "n2"
            << L{"n1x", "n2"} << none << none;
        // Escape takes back the typed text before the focus moves, so the dataset holds n1 at the
        // press and the move has no change to save.
        QTest::newRow("typed, Esc, then >> saves nothing")
            << two << name << L{"type x", "key Escape", "click next"} << L{"n1"} << S::Browse << "n2" << two
            << none << none;
        // The new record exists in the dataset alone; destroying the window in insert state adds
        // no row to the table.
        QTest::newRow("insert starts a new record")
            << none << idCard << L{"click add"} << L{""} << S::Insert << "" << none << none << none;
        // The field is empty when add is pressed. By the press on save the edit has lost the focus
        // and handed over 110101, which the command then stores.
        QTest::newRow("insert, type, save")
            << none << idCard << L{"click add", "type 110101", "click save"} << L{"", "110101"} << S::Browse
            << "110101" << L{"110101"} << none << none;
        // Deleting the only record leaves an open, empty dataset: the state is Browse, the edit is
        // blank and the table has no rows.
        QTest::newRow("insert, type, save, delete")
            << none << idCard << L{"click add", "type 110101", "click save", "click delete"}
            << L{"", "110101", "110101"} << S::Browse << "" << none << none << none;
        // At the press the dataset already holds n1x, so cancel has to undo a written field, not
        // just text in the edit.
        QTest::newRow("cancel drops the edit")
            << one << name << L{"type x", "click cancel"} << L{"n1x"} << S::Browse << "n1" << one << none << none;
        // Cancel brings back n1, so the second typing gives n1y rather than n1xy. That text too
        // has reached the dataset when refresh is pressed, yet the refresh discards it and shows
        // the stored n1.
        QTest::newRow("refresh after cancel drops the edit")
            << one << name << L{"type x", "click cancel", "type y", "click refresh"} << L{"n1x", "n1y"}
            << S::Browse << "n1" << one << none << none;
    }
    void typeIntoBoundEdit()
    {
        QFETCH(QStringList, names);
        QFETCH(BoundEdit, edit);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, atPress);
        QFETCH(Dataset::State, state);
        QFETCH(QString, shown);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, informations);
        QFETCH(QStringList, errors);
        TestDatabase tdb(Backend::Sqlite);
        seedNames(tdb, names);
        // Held by pointer so that the test can destroy the window before it reads the table.
        auto w = std::make_unique<Window>();
        QVERIFY(w->show());
        w->connectEmbedded();
        widgets::DBEdit *const boundEdit = w->ui.record.*edit;
        // A copy of the field name, since it is still needed for the query after the window and
        // its edit are gone.
        const QString field = boundEdit->dataField();
        using C = MainWindowControls;
        const QHash<QString, ButtonHandle> buttons = {
            {QStringLiteral("next"), &C::nextRecord},     {QStringLiteral("add"), &C::addRecord},
            {QStringLiteral("save"), &C::saveRecord},     {QStringLiteral("cancel"), &C::cancelRecord},
            {QStringLiteral("delete"), &C::deleteRecord}, {QStringLiteral("refresh"), &C::refreshRecords}};
        QStringList pressed;
        for (QPushButton *button : w->form.findChildren<QPushButton *>()) {
            // pressed comes before clicked, so this notes the field after the focus change and
            // before the command acts. Every button is watched, which also catches the connect
            // button being pressed by Enter.
            QObject::connect(button, &QPushButton::pressed, &w->form,
                             [&] { pressed << w->form.dataset().displayText(field); });
        }
        for (const QString &step : steps) {
            const QString verb = step.section(u' ', 0, 0);
            // Everything after the first blank is the argument, so typed text may contain blanks;
            // "close" has an empty one.
            const QString argument = step.section(u' ', 1);
            if (verb == u"type") {
                test::typeInto(boundEdit, argument);
            } else if (verb == u"key") {
                bool known = false;
                // Turns a step's key name into its Qt constant, as "Return" becomes Key_Return; a
                // misspelt name clears known and fails the test.
                const int key = QMetaEnum::fromType<Qt::Key>().keyToValue(("Key_" + argument).toLatin1(), &known);
                QVERIFY2(known, qPrintable(step));
                test::pressIn(boundEdit, Qt::Key(key));
            } else if (verb == u"click") {
                // Must come before the lookup: value() gives a null member pointer for an unknown
                // name, and applying that to the controls is undefined.
                QVERIFY2(buttons.contains(argument), qPrintable(step));
                test::clickWithMouse((*w)[buttons.value(argument)]);
            } else if (verb == u"close") {
                // close() returns false if the window refuses, so this also shows that a pending
                // edit does not hold it open.
                QVERIFY(w->form.close());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QCOMPARE(pressed, atPress);
        QCOMPARE(w->form.dataset().state(), state);
        QCOMPARE(boundEdit->text(), shown);
        QCOMPARE(w->form.isVisible(), !steps.contains(QStringLiteral("close")));
        QCOMPARE(w->sink.informations(), informations);
        QCOMPARE(w->sink.errors(), errors);
        // The table is read after the window is gone, so a write made during its destruction would
        // show up in the stored values.
        w.reset();
        QSqlQuery query(tdb.admin());
        // The column name goes into the text because SQL placeholders stand for values, not
        // identifiers. Ordering by Id gives the rows a fixed order to compare with the expected
        // list.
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
        QLineEdit *password = w.ui.password;
        password->setFocus();
        QTest::keyClicks(password, QStringLiteral("pw;x"));
        QCOMPARE(password->text(), QStringLiteral("pw;x"));
        // The four typed characters show as four asterisks, while text() above still returns what
        // was typed.
        QCOMPARE(password->displayText(), QStringLiteral("****"));
        // Only the password edit masks differently: the user edit keeps the window's style.
        QCOMPARE(w.ui.user->style(), w.form.style());
    }
};

// The window tests need this Application in place of a plain QApplication:
// commandErrorsStopInTheCommand casts qApp to it to switch off catching. It must exist before the
// first widget is made.
int main(int argc, char *argv[])
{
    Application application(argc, argv);
    setApplicationTitle();
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
