/*
 * Checks how the application object handles exceptions that escape event handlers, and what run()
 * shows and leaves behind. A Thrower, or a button whose slot throws, raises an error inside event
 * delivery, and a recording sink set for the test collects what would have gone to the error box.
 * The tests share the one Application built in main and reach it through qApp, so a test that
 * switches error catching off must switch it on again before it ends.
 */
#include "doubles.h"
#include "app/application.h"
#include "app/messages.h"
#include "app/mainwindow.h"

#include "core/error.h"
#include "widgets/ticketpreview.h"

#include <QPushButton>
#include <QTest>

#include <functional>
#include <stdexcept>

// Lets a data row carry an exception of any type in a Qt Test column.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::app;

namespace {

/// @brief Throws whatever it was given when it receives an event of its own type.
class Thrower : public QObject
{
public:
    static QEvent::Type type()
    {
        // The static registers the number on the first call and keeps it, so posted events and the
        // comparison in event() agree on one type.
        static const auto t = QEvent::Type(QEvent::registerEventType());
        return t;
    }

    // Must be set before an event of type() arrives, as calling an empty std::function throws
    // std::bad_function_call instead of the intended error.
    std::function<void()> action;

    bool event(QEvent *e) override
    {
        if (e->type() == type()) {
            action();
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

/// @brief The application object: errors escaping a handler reach the error box and the loop goes on.
class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titles()
    {
        setApplicationTitle();
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Tolvane"));
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Tolvane"));
        QCOMPARE(QApplication::organizationName(), QStringLiteral("Tolvane"));
    }

    void errorTextOfEachKind_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("program error")
            << std::make_exception_ptr(Error(QStringLiteral("移到记录尾了"))) << QStringLiteral("移到记录尾了");
        QTest::newRow("standard exception")
            << std::make_exception_ptr(std::runtime_error("disk full")) << QStringLiteral("disk full");
        // An int has neither a message nor what(), so the fixed text for unknown errors is
        // expected.
        QTest::newRow("anything else") << std::make_exception_ptr(42) << unknownErrorText();
        QTest::newRow("program error without text") << std::make_exception_ptr(Error(QString())) << unknownErrorText();
        // A text of one blank counts as no text, just like the empty one in the row before.
        QTest::newRow("standard exception without text") << std::make_exception_ptr(std::runtime_error(" "))
                                                         << unknownErrorText();
    }
    void errorTextOfEachKind()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QCOMPARE(errorText(error), text);
    }

    void handlerErrorReachesTheErrorBox()
    {
        RecordingMessageSink sink;
        ScopedMessageSink scope(&sink);
        QPushButton button;
        int clicks = 0;
        connect(&button, &QPushButton::clicked, &button, [&clicks] {
            ++clicks;
            throw Error(QStringLiteral("Dataset not in edit or insert mode"));
        });
        // The second click shows that the first error left the button and its connection working:
        // two clicks must give two counted calls and two recorded errors.
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        // The thrown text has no full stop, while the recorded one ends with it.
        QCOMPARE(sink.errors(), QStringList(2, QStringLiteral("Dataset not in edit or insert mode.")));
        QVERIFY(!button.isDown());
    }

    void eventLoopGoesOnAfterAnError()
    {
        RecordingMessageSink sink;
        ScopedMessageSink scope(&sink);
        Thrower thrower;
        thrower.action = [] { throw std::runtime_error("bad"); };
        // postEvent takes ownership of the event, so it must come from the heap. Posted events of
        // equal priority are delivered in order, which puts both throws before the quit queued
        // below.
        QCoreApplication::postEvent(&thrower, new QEvent(Thrower::type()));
        QCoreApplication::postEvent(&thrower, new QEvent(Thrower::type()));
        // Runs after both errors; exec only returns if the loop went on past them.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(sink.errors(), QStringList(2, QStringLiteral("bad.")));
    }

    void runShowsTheMainWindowUntilItCloses()
    {
        auto *application = qobject_cast<Application *>(qApp);
        QVERIFY(application);
        QString seen;
        // Queued: runs inside the event loop that run() starts.
        QMetaObject::invokeMethod(
            qApp,
            [&seen] {
                QWidget *main = nullptr;
                QWidget *report = nullptr;
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->objectName() == u"Form1")
                        main = widget;
                    else if (widget->objectName() == u"Form2")
                        report = widget;
                }
                // The booleans print as 1 or 0, so a visible main window and a hidden report
                // window give "Form1 Form2 1 0". A window that was not found leaves its name
                // empty.
                seen = QStringLiteral("%1 %2 %3 %4")
                           .arg(main ? main->objectName() : QString(), report ? report->objectName() : QString())
                           .arg(main && main->isVisible())
                           .arg(report && report->isVisible());
                // Closing the main window is what ends the loop; without it run() would not return
                // and the test would hang.
                if (main)
                    main->close();
            },
            Qt::QueuedConnection);
        QCOMPARE(run(*application), 0);
        QCOMPARE(seen, QStringLiteral("Form1 Form2 1 0"));
        // Both windows are gone once run() has returned.
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY(widget->objectName() != u"Form1" && widget->objectName() != u"Form2");
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Tolvane"));
    }

    void startUpLetsErrorsThrough()
    {
        auto *application = qobject_cast<Application *>(qApp);
        QVERIFY(application);
        Thrower thrower;
        thrower.action = [] { throw Error(QStringLiteral("start")); };
        // sendEvent delivers at once and does not take ownership, so this event can live on the
        // stack.
        QEvent event(Thrower::type());
        application->setCatchingErrors(false);
        bool thrown = false;
        try {
            QCoreApplication::sendEvent(&thrower, &event);
        } catch (const Error &e) {
            thrown = e.message() == u"start";
        }
        // Comes before the check because a failing QVERIFY returns from the function, which would
        // leave catching off for later tests.
        application->setCatchingErrors(true);
        QVERIFY(thrown);
    }
};

// Written out in place of a Qt Test main macro, because the tests cast qApp to Application and
// need its handling of exceptions.
int main(int argc, char *argv[])
{
    Application application(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
