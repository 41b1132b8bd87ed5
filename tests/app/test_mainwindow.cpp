#include "doubles.h"
#include "app/application.h"
#include "app/messages.h"
#include "app/mainwindow.h"

#include "core/texts.h"
#include "db/connect.h"
#include "db/dataset.h"
#include "widgets/dbedit.h"
#include "widgets/cropframe.h"
#include "widgets/photoview.h"
#include "widgets/previewimage.h"
#include "controls.h"
#include "testdb.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tolvane;
using namespace tolvane::app;
using tolvane::db::Dataset;
using tolvane::test::Backend;
using tolvane::test::TestDatabase;
using tolvane::test::RecordingMessageSink;

namespace {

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
        test::buttonOf(form, "Button2")->click();
        sink.clear();
    }

    template <class W>
    W *child(const QString &name) const
    {
        return form.findChild<W *>(name);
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

void seed(const TestDatabase &tdb, int count)
{
    for (int i = 1; i <= count; ++i)
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n%1").arg(i)}});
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
            const QString expected = edit == test::editOf(w.form, "Edit3") ? QStringLiteral("30") : QString();
            QCOMPARE(edit->objectName() + u'=' + edit->text(), edit->objectName() + u'=' + expected);
            QCOMPARE(edit->property(MainWindow::kInputMethodProperty).toString(), QStringLiteral("王码五笔型输入法86版"));
        }
        QCOMPARE(w.form.findChildren<QLineEdit *>().size(), 24);
        QVERIFY(test::labelOf(w.form, "Label7")->text().isEmpty());
        QVERIFY(test::labelOf(w.form, "Label8")->text().isEmpty());
        QVERIFY(test::controlOf(w.form, "QRShape2")->isHidden());
        QVERIFY(test::controlOf(w.form, "Shape1")->isVisible());
        QCOMPARE(test::editOf(w.form, "Edit2")->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), test::editOf(w.form, "Edit1"));
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(w.form.dataset().statement(), QStringLiteral("select * from EnrollData"));
        QVERIFY(test::controlOf<widgets::PhotoView>(w.form, "DBImage1")->picture().isNull());
        QVERIFY(test::buttonOf(w.form, "Button2")->isDefault());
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

    void controlPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("caption");
        const auto row = [](const char *name, const char *parent, QRect rect, const char *caption = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << rect
                                << QString::fromUtf8(caption);
        };
        row("GroupBox1", "Form1", {8, 0, 297, 49}, "SQL Server 2000数据库智能网络连接");
        row("Label2", "GroupBox1", {3, 24, 30, 13}, "User");
        row("Edit1", "GroupBox1", {28, 16, 21, 21});
        row("Label3", "GroupBox1", {48, 24, 49, 13}, "Password");
        row("Edit2", "GroupBox1", {96, 16, 22, 21});
        row("Label29", "GroupBox1", {119, 24, 10, 13}, "IP");
        row("Edit15", "GroupBox1", {129, 16, 65, 21});
        row("Label30", "GroupBox1", {193, 24, 25, 13}, "Port");
        row("Edit16", "GroupBox1", {213, 16, 33, 21});
        row("Button2", "GroupBox1", {248, 16, 41, 25}, "连接...");
        row("Label4", "Form1", {8, 56, 57, 13}, "考试年份");
        row("DBEdit1", "Form1", {8, 72, 49, 21});
        row("Label6", "Form1", {120, 56, 33, 13}, "性别");
        row("DBEdit3", "Form1", {120, 72, 33, 21});
        row("DBEdit4", "Form1", {8, 112, 145, 21});
        row("Label13", "Form1", {56, 216, 41, 13}, "电话");
        row("DBEdit8", "Form1", {56, 232, 97, 21});
        row("Label1", "Form1", {224, 56, 24, 13}, "相片");
        row("Label14", "Form1", {184, 72, 121, 13}, "（单击相选择相片）");
        row("DBImage1", "Form1", {184, 96, 120, 160});
        row("Image1", "Form1", {320, 8, 320, 240});
        row("Shape1", "Form1", {320, 8, 120, 160});
        row("QRShape2", "Form1", {320, 8, 120, 160});
        row("Shape2", "Form1", {312, 2, 1, 255});
        row("Shape3", "Form1", {313, 2, 336, 1});
        row("Shape4", "Form1", {648, 3, 1, 254});
        row("Shape5", "Form1", {313, 256, 336, 1});
        row("Shape6", "Form1", {7, 296, 641, 1});
        row("Shape7", "Form1", {304, 88, 8, 1});
        row("Shape8", "Form1", {648, 88, 13, 1});
        row("Button8", "Form1", {8, 264, 33, 25}, "|<<");
        row("Button9", "Form1", {40, 264, 33, 25}, "<<");
        row("Button10", "Form1", {72, 264, 33, 25}, ">>");
        row("Button11", "Form1", {104, 264, 33, 25}, ">>|");
        row("Button3", "Form1", {144, 264, 33, 25}, "增加");
        row("Button7", "Form1", {272, 264, 33, 25}, "刷新");
        row("Label7", "Form1", {312, 264, 32, 13});
        row("Label8", "Form1", {616, 264, 32, 13});
        row("Button19", "Form1", {352, 264, 81, 25}, "选择摄像头");
        row("Button1", "Form1", {440, 264, 73, 25}, "拍照...");
        row("Button12", "Form1", {520, 264, 89, 25}, "从文件装入...");
        row("GroupBox2", "Form1", {8, 304, 641, 41}, "排准考证和考试时间");
        row("Label15", "GroupBox2", {8, 17, 144, 13}, "[1]考场规模：");
        row("Edit3", "GroupBox2", {74, 13, 25, 21}, "30");
        row("Label16", "GroupBox2", {98, 17, 49, 13}, "人/考场");
        row("Label17", "GroupBox2", {152, 16, 17, 13}, "[2]");
        row("Button13", "GroupBox2", {168, 11, 81, 25}, "排准考证...");
        row("Label28", "GroupBox2", {256, 16, 65, 13}, "[3]考试时间");
        row("Edit14", "GroupBox2", {323, 11, 249, 21});
        row("Button18", "GroupBox2", {576, 11, 59, 25}, "执行...");
        row("GroupBox3", "Form1", {8, 352, 297, 129}, "任意组合精确查询及打印");
        row("Label19", "GroupBox3", {112, 24, 57, 13}, "身份证号");
        row("Label22", "GroupBox3", {184, 72, 38, 13}, "年级");
        row("Edit5", "GroupBox3", {168, 16, 121, 21});
        row("Edit8", "GroupBox3", {216, 64, 73, 21});
        row("Button14", "GroupBox3", {8, 96, 129, 25}, "任意组合精确查询...");
        row("Button15", "GroupBox3", {160, 96, 129, 25}, "打印当前查找结果...");
        row("GroupBox4", "Form1", {312, 352, 337, 129}, "任意组合模糊查询及打印");
        row("Label23", "GroupBox4", {8, 24, 33, 13}, "姓名");
        row("Edit10", "GroupBox4", {168, 16, 161, 21});
        row("Edit11", "GroupBox4", {40, 40, 289, 21});
        row("Edit13", "GroupBox4", {216, 64, 113, 21});
        row("Button16", "GroupBox4", {8, 96, 153, 25}, "任意组合模糊查询...");
        row("Button17", "GroupBox4", {184, 96, 145, 25}, "打印当前查找结果...");
    }
    void controlPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        Window w;
        auto *widget = w.child<QWidget>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), rect);
        QCOMPARE(captionOf(widget), caption);
    }

    void decorationLinesTakeNoInput()
    {
        Window w;
        for (QWidget *line : {test::controlOf(w.form, "Shape2"), test::controlOf(w.form, "Shape3"), test::controlOf(w.form, "Shape4"), test::controlOf(w.form, "Shape5"), test::controlOf(w.form, "Shape6"),
                              test::controlOf(w.form, "Shape7"), test::controlOf(w.form, "Shape8")}) {
            QVERIFY(line->testAttribute(Qt::WA_TransparentForMouseEvents));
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
        QWidget *widget = test::controlOf<widgets::PhotoView>(w.form, "DBImage1");
        do {
            if (widget->focusPolicy() & Qt::TabFocus)
                chain << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != test::controlOf<widgets::PhotoView>(w.form, "DBImage1") && chain.size() <= expected.size());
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
        auto *start = w.child<QWidget>(from);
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
        seed(tdb, 1);
        Window w;
        QVERIFY(w.show());
        auto *widget = w.child<QLineEdit>(edit);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return);
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        QCOMPARE(test::editOf(w.form, "DBEdit2")->text(), QStringLiteral("n1"));
        QFile registry(qEnvironmentVariable("TOLVANE_REGISTRY_FILE"));
        QVERIFY(registry.open(QIODevice::ReadOnly));
        QVERIFY(registry.readAll().contains("DBMSSOCN"));
    }

    void enterWhileEditingKeepsTheRecord()
    {
        TestDatabase tdb(Backend::Sqlite);
        const int id = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n1")}});
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        test::editOf(w.form, "DBEdit2")->setFocus();
        QTest::keyClicks(test::editOf(w.form, "DBEdit2"), QStringLiteral("x"));
        QTest::keyClick(test::editOf(w.form, "DBEdit2"), Qt::Key_Return);
        // The alias step runs again, then the open connection refuses new parameters.
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors().size(), 1);
        QCOMPARE(w.form.dataset().state(), Dataset::State::Edit);
        QCOMPARE(test::editOf(w.form, "DBEdit2")->text(), QStringLiteral("n1x"));
        QCOMPARE(tdb.value(id, QStringLiteral("Name")).toString(), QStringLiteral("n1"));
    }

    void connectClearsTheLogin()
    {
        TestDatabase tdb(Backend::Sqlite);
        Window w;
        test::editOf(w.form, "Edit1")->setText(QStringLiteral("sa"));
        test::editOf(w.form, "Edit2")->setText(QStringLiteral("secret"));
        test::buttonOf(w.form, "Button2")->click();
        QCOMPARE(w.sink.errors(), QStringList());
        for (QLineEdit *edit : {test::editOf(w.form, "Edit1"), test::editOf(w.form, "Edit2"), test::editOf(w.form, "Edit15"), test::editOf(w.form, "Edit16")})
            QVERIFY(edit->text().isEmpty());
    }

    void failedConnectKeepsTheLogin()
    {
        Window w;
        test::editOf(w.form, "Edit1")->setText(QStringLiteral("sa"));
        test::editOf(w.form, "Edit15")->setText(QStringLiteral("127.0.0.1"));
        test::editOf(w.form, "Edit16")->setText(QStringLiteral("1"));
        QTest::mouseClick(test::buttonOf(w.form, "Button2"), Qt::LeftButton);
        QCOMPARE(w.sink.informations(), QStringList{tolvane::texts::aliasConfigured()});
        QCOMPARE(w.sink.errors().size(), 1);
        QCOMPARE(w.form.dataset().state(), Dataset::State::Inactive);
        QCOMPARE(test::editOf(w.form, "Edit1")->text(), QStringLiteral("sa"));
        QCOMPARE(test::editOf(w.form, "Edit15")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(test::editOf(w.form, "Edit16")->text(), QStringLiteral("1"));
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
        auto *target = w.child<QWidget>(widget);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(w.form.isVisible());
        w.form.reject();
        QVERIFY(w.form.isVisible());
    }

    void closingDropsAnEditUnasked()
    {
        TestDatabase tdb(Backend::Sqlite);
        const int id = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n1")}});
        {
            Window w;
            QVERIFY(w.show());
            w.connectEmbedded();
            test::editOf(w.form, "DBEdit2")->setFocus();
            QTest::keyClicks(test::editOf(w.form, "DBEdit2"), QStringLiteral("x"));
            QCOMPARE(w.form.dataset().state(), Dataset::State::Edit);
            QVERIFY(w.form.close());
            QVERIFY(!w.form.isVisible());
            QCOMPARE(w.sink.informations(), QStringList());
        }
        QCOMPARE(tdb.value(id, QStringLiteral("Name")).toString(), QStringLiteral("n1"));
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
        QTest::mouseClick(w.child<QPushButton>(button), Qt::LeftButton);
        QCOMPARE(w.sink.errors(), errors);
        QCOMPARE(w.sink.informations(), QStringList());
        // The loop went on: the window still takes clicks.
        QTest::mouseClick(w.child<QPushButton>(button), Qt::LeftButton);
        QCOMPARE(w.sink.errors().size(), errors.size() * 2);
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
        seed(tdb, rows);
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        for (const QString &button : buttons)
            QTest::mouseClick(w.child<QPushButton>(button), Qt::LeftButton);
        QCOMPARE(w.sink.informations(), messages);
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(test::editOf(w.form, "DBEdit2")->text(), current);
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
        seed(tdb, 2);
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        QTest::mouseClick(w.child<QPushButton>(button), Qt::LeftButton);
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(w.sink.informations(), QStringList{QStringLiteral("本操作成功完成")});
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
    }

    void typedThenNextSavesAndMoves()
    {
        TestDatabase tdb(Backend::Sqlite);
        const int first = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n1")}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n2")}});
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        QString valueAtPress;
        // The press moves the focus, and so writes the edit's text, before the click's command runs.
        QObject::connect(test::buttonOf(w.form, "Button10"), &QPushButton::pressed, &w.form,
                         [&] { valueAtPress = w.form.dataset().displayText(u"Name"); });
        test::editOf(w.form, "DBEdit2")->setFocus();
        QTest::keyClick(test::editOf(w.form, "DBEdit2"), Qt::Key_End);
        QTest::keyClicks(test::editOf(w.form, "DBEdit2"), QStringLiteral("x"));
        QTest::mouseClick(test::buttonOf(w.form, "Button10"), Qt::LeftButton);
        QCOMPARE(valueAtPress, QStringLiteral("n1x"));
        QCOMPARE(tdb.value(first, QStringLiteral("Name")).toString(), QStringLiteral("n1x"));
        QCOMPARE(test::editOf(w.form, "DBEdit2")->text(), QStringLiteral("n2"));
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        QCOMPARE(w.sink.informations(), QStringList());
    }

    void typedEscapeNextSavesNothing()
    {
        TestDatabase tdb(Backend::Sqlite);
        const int first = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n1")}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n2")}});
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        test::editOf(w.form, "DBEdit2")->setFocus();
        QTest::keyClicks(test::editOf(w.form, "DBEdit2"), QStringLiteral("x"));
        QTest::keyClick(test::editOf(w.form, "DBEdit2"), Qt::Key_Escape);
        QTest::mouseClick(test::buttonOf(w.form, "Button10"), Qt::LeftButton);
        QCOMPARE(tdb.value(first, QStringLiteral("Name")).toString(), QStringLiteral("n1"));
        QCOMPARE(test::editOf(w.form, "DBEdit2")->text(), QStringLiteral("n2"));
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        QVERIFY(w.form.isVisible());
    }

    void insertTypeSave()
    {
        TestDatabase tdb(Backend::Sqlite);
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        QTest::mouseClick(test::buttonOf(w.form, "Button3"), Qt::LeftButton);
        QCOMPARE(w.form.dataset().state(), Dataset::State::Insert);
        test::editOf(w.form, "DBEdit4")->setFocus();
        QTest::keyClicks(test::editOf(w.form, "DBEdit4"), QStringLiteral("110101"));
        QTest::mouseClick(test::buttonOf(w.form, "Button4"), Qt::LeftButton);
        QCOMPARE(w.sink.errors(), QStringList());
        QCOMPARE(tdb.rowCount(), 1);
        QCOMPARE(test::editOf(w.form, "DBEdit4")->text(), QStringLiteral("110101"));
        QTest::mouseClick(test::buttonOf(w.form, "Button6"), Qt::LeftButton);
        QCOMPARE(tdb.rowCount(), 0);
        QCOMPARE(test::editOf(w.form, "DBEdit4")->text(), QString());
    }

    void refreshDropsTheEdit()
    {
        TestDatabase tdb(Backend::Sqlite);
        const int first = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("n1")}});
        Window w;
        QVERIFY(w.show());
        w.connectEmbedded();
        test::editOf(w.form, "DBEdit2")->setFocus();
        QTest::keyClicks(test::editOf(w.form, "DBEdit2"), QStringLiteral("x"));
        QTest::mouseClick(test::buttonOf(w.form, "Button5"), Qt::LeftButton);
        QCOMPARE(test::editOf(w.form, "DBEdit2")->text(), QStringLiteral("n1"));
        test::editOf(w.form, "DBEdit2")->setFocus();
        QTest::keyClicks(test::editOf(w.form, "DBEdit2"), QStringLiteral("y"));
        QTest::mouseClick(test::buttonOf(w.form, "Button7"), Qt::LeftButton);
        QCOMPARE(w.form.dataset().state(), Dataset::State::Browse);
        QCOMPARE(test::editOf(w.form, "DBEdit2")->text(), QStringLiteral("n1"));
        QCOMPARE(tdb.value(first, QStringLiteral("Name")).toString(), QStringLiteral("n1"));
    }

    void passwordShowsAsterisks()
    {
        Window w;
        QVERIFY(w.show());
        QLineEdit *password = test::editOf(w.form, "Edit2");
        password->setFocus();
        QTest::keyClicks(password, QStringLiteral("pw;x"));
        QCOMPARE(password->text(), QStringLiteral("pw;x"));
        QCOMPARE(password->displayText(), QStringLiteral("****"));
        // Only the password edit masks differently: the user edit keeps the window's style.
        QCOMPARE(test::editOf(w.form, "Edit1")->style(), w.form.style());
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
