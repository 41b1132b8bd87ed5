#include "application.h"

#include "messages.h"
#include "mainwindow.h"


#include "core/command.h"
#include "core/error.h"
#include "db/dataset.h"
#include "widgets/ticketpreview.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tolvane::app {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    core::setCommandErrorReporter(&showException);
    followActiveWindows(*this);
    installQtTranslations();
}

bool Application::installQtTranslations()
{
    // Qt's own dialogs (print, page set-up, file) speak the user's language. "qt" is the
    // catalogue that pulls in qtbase's; the program's own texts are not translated.
    auto translator = std::make_unique<QTranslator>(this);
    if (!translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false; // English, or no catalogue for this language: Qt's built-in English texts
    if (!installTranslator(translator.get()))
        return false;
    translator.release(); // owned by the application as its child
    return true;
}

Application::~Application()
{
    core::setCommandErrorReporter(nullptr);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    if (!m_catching)
        return QApplication::notify(receiver, event);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Commands catch their own errors; one that gets here escaped a handler that does not.
        // It is logged and shown as any other, and the event counts as handled.
        const std::exception_ptr error = std::current_exception();
        qCritical("An error escaped its event handler: %s", qUtf8Printable(errorText(error)));
        showException(error);
    }
    return true;
}

int run(Application &application)
{
    setApplicationTitle();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<widgets::TicketPreview> tickets;
    application.setCatchingErrors(false);
    try {
        window = std::make_unique<MainWindow>();
        // Second, because its report reads the main window's enrolment dataset. It stays hidden.
        tickets = std::make_unique<widgets::TicketPreview>(&window->dataset());
        window->setTicketPreview(tickets.get());
        tickets->closeWith(window.get()); // closing the main window ends the program, an open preview too
        // A print job's end comes back after its command has returned: a stopped queue is told here.
        QObject::connect(tickets.get(), &widgets::TicketPreview::notice, tickets.get(),
                         [](const QString &text) { messages().information(text); });
        window->show();
    } catch (...) {
        application.setCatchingErrors(true);
        showException(std::current_exception());
        return 1;
    }
    application.setCatchingErrors(true);
    // Both windows live until the loop has ended; closing drops any pending record unasked.
    return application.exec();
}

void setApplicationTitle()
{
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
}

QString errorText(const std::exception_ptr &error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const tolvane::Error &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    // The error box never stands empty.
    return text.trimmed().isEmpty() ? unknownErrorText() : text;
}

QString unknownErrorText()
{
    return QStringLiteral("The command stopped on an error that gave no reason");
}

void showException(const std::exception_ptr &error)
{
    messages().error(errorText(error));
}

} // namespace tolvane::app
