// Wayland as a desk meets it: the test script's own weston, headless, which offers no input seat.
// The program starts there; the main window is a fixed dialog (no minimise or maximise, minimum
// size equal to maximum size, a maximise asked for is taken back); every box is the transient
// child of the window that asked for it. A Wayland client cannot read window positions, so
// positions are not tested. The platform is chosen when the application starts, so the window
// runs in child processes: the built program, and this program in its child mode.

#include "app/application.h"
#include "app/mainwindow.h"
#include "app/messages.h"
#include "app/platform.h"
#include "widgets/printpreviewwindow.h"
#include "widgets/ticketpreview.h"
#include "children.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace tolvane;

namespace {

void say(const char *key, const QString &value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

/// Shows a box through @p show and tells whether its window is the transient child of @p owner.
void checkBox(const char *key, QWidget *owner, const std::function<void()> &show)
{
    QTimer::singleShot(0, [key, owner] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle()) {
            say(key, QStringLiteral("no box"));
            return;
        }
        say(key, yesNo(box->windowHandle()->transientParent() == owner->windowHandle()));
        box->button(QMessageBox::Ok)->click();
    });
    show();
}

/// The child: the program's start-up steps on the compositor, then its windows looked at from inside.
int child(int argc, char **argv)
{
    say("set", yesNo(app::avoidSeatlessTextInput(argc, argv)));
    say("protocol", qEnvironmentVariable("QT_WAYLAND_TEXT_INPUT_PROTOCOL"));
    app::Application application(argc, argv);
    say("platform", QGuiApplication::platformName());
    app::MainWindow window;
    widgets::TicketPreview tickets(&window.dataset());
    window.setTicketPreview(&tickets);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    constexpr Qt::WindowFlags buttons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    say("widget-buttons", yesNo(window.windowFlags() & buttons));
    say("window-buttons", yesNo(window.windowHandle()->flags() & buttons));
    say("minimum", sizeText(window.windowHandle()->minimumSize()));
    say("maximum", sizeText(window.windowHandle()->maximumSize()));
    // What Qt's own title bar does on its maximise button.
    window.windowHandle()->setWindowStates(Qt::WindowMaximized);
    QTest::qWait(300);
    say("maximised", yesNo(window.windowState() & Qt::WindowMaximized));
    say("size", sizeText(window.size()));

    checkBox("error-owner", &window, [] { app::messages().error(QStringLiteral("无法连接")); });
    checkBox("information-owner", &window, [] { app::messages().information(QStringLiteral("本操作成功完成")); });

    // The preview and Qt's print dialog over it.
    QObject::connect(&tickets, &widgets::TicketPreview::previewShown, &tickets, [](widgets::PrintPreviewWindow *preview) {
        QTimer::singleShot(0, preview, [preview] {
            say("preview-exposed", yesNo(QTest::qWaitForWindowExposed(preview)));
            QTimer::singleShot(0, [preview] {
                auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
                say("print-dialog-owner",
                    dialog && dialog->windowHandle() ? yesNo(dialog->windowHandle()->transientParent() == preview->windowHandle())
                                                     : QStringLiteral("no dialog"));
                if (dialog)
                    dialog->reject();
            });
            preview->printWithDialog();
            checkBox("preview-error-owner", preview, [] { app::messages().error(QStringLiteral("打印失败")); });
            preview->close();
        });
    });
    tickets.preview();
    return 0;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void waylandLikely_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("likely");
        QTest::newRow("GNOME default") << QByteArray() << QByteArray("wayland-0") << true;
        QTest::newRow("asked for") << QByteArray("wayland") << QByteArray("wayland-0") << true;
        QTest::newRow("its EGL variant") << QByteArray("wayland-egl") << QByteArray("wayland-0") << true;
        QTest::newRow("list, Wayland first") << QByteArray("wayland;xcb") << QByteArray("wayland-0") << true;
        QTest::newRow("list, X11 first") << QByteArray("xcb;wayland") << QByteArray("wayland-0") << false;
        QTest::newRow("X11") << QByteArray("xcb") << QByteArray("wayland-0") << false;
        QTest::newRow("offscreen") << QByteArray("offscreen") << QByteArray("wayland-0") << false;
        QTest::newRow("no compositor") << QByteArray("wayland") << QByteArray() << false;
    }
    void waylandLikely()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(bool, likely);
        QCOMPARE(app::waylandLikely(platform, display), likely);
    }

    void programStartsWithoutASeat()
    {
        requireCompositor();
        // The built program as a GNOME session starts it: the platform left to Qt.
        QProcess program;
        QProcessEnvironment environment = compositorEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(TOLVANE_EXECUTABLE), {});
        QVERIFY(program.waitForStarted(10000));
        // A start-up crash ends it within a second; a window waiting for the operator stays.
        const bool ended = program.waitForFinished(3000);
        QVERIFY2(!ended, qPrintable(QStringLiteral("ended with status %1, %2")
                                        .arg(program.exitCode())
                                        .arg(program.exitStatus() == QProcess::CrashExit ? "a crash" : "normally")));
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }

    void fixedDialogWithTransientBoxes()
    {
        requireCompositor();
        const QHash<QString, QString> said = runChild({});
        QCOMPARE(said.value(QStringLiteral("set")), QStringLiteral("yes"));
        QCOMPARE(said.value(QStringLiteral("protocol")), QStringLiteral("zwp_text_input_v2"));
        QCOMPARE(said.value(QStringLiteral("platform")), QStringLiteral("wayland"));
        QCOMPARE(said.value(QStringLiteral("widget-buttons")), QStringLiteral("no"));
        QCOMPARE(said.value(QStringLiteral("window-buttons")), QStringLiteral("no"));
        QCOMPARE(said.value(QStringLiteral("minimum")), QStringLiteral("655x488"));
        QCOMPARE(said.value(QStringLiteral("maximum")), QStringLiteral("655x488"));
        QCOMPARE(said.value(QStringLiteral("maximised")), QStringLiteral("no"));
        QCOMPARE(said.value(QStringLiteral("size")), QStringLiteral("655x488"));
        QCOMPARE(said.value(QStringLiteral("error-owner")), QStringLiteral("yes"));
        QCOMPARE(said.value(QStringLiteral("information-owner")), QStringLiteral("yes"));
        QCOMPARE(said.value(QStringLiteral("print-dialog-owner")), QStringLiteral("yes"));
        QCOMPARE(said.value(QStringLiteral("preview-error-owner")), QStringLiteral("yes"));
        QCOMPARE(said.value(QStringLiteral("status")), QStringLiteral("0"));
    }

    void protocolGivenIsKept()
    {
        requireCompositor();
        const QHash<QString, QString> said =
            runChild({{QStringLiteral("QT_WAYLAND_TEXT_INPUT_PROTOCOL"), QStringLiteral("zwp_text_input_v2")}});
        QCOMPARE(said.value(QStringLiteral("set")), QStringLiteral("no"));
        QCOMPARE(said.value(QStringLiteral("protocol")), QStringLiteral("zwp_text_input_v2"));
        QCOMPARE(said.value(QStringLiteral("platform")), QStringLiteral("wayland"));
    }

private:
    void requireCompositor()
    {
        if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_WAYLAND_DISPLAY"))
            QSKIP("no compositor of the test script (run through scripts/test.sh)");
    }

    static QProcessEnvironment compositorEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("TOLVANE_TEST_WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("TOLVANE_TEST_WAYLAND_RUNTIME_DIR"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_WAYLAND_TEXT_INPUT_PROTOCOL"));
        return environment;
    }

    static QHash<QString, QString> runChild(const QHash<QString, QString> &extra)
    {
        QProcessEnvironment environment = compositorEnvironment();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        const test::ChildRun run =
            test::runChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")}, environment);
        QHash<QString, QString> said = test::reportedValues(run.out);
        said.insert(QStringLiteral("status"), QString::number(run.status));
        if (run.status != 0)
            qWarning("the child ended with %d: %s", run.status, run.err.constData());
        return said;
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--child") == 0) {
        int childArgc = 1;
        return child(childArgc, argv);
    }
    QCoreApplication application(argc, argv);
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland.moc"
