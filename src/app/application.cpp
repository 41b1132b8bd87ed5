#include "application.h"

#include "messages.h"
#include "mainwindow.h"


#include "core/error.h"
#include "db/dataset.h"
#include "widgets/ticketpreview.h"

#include <memory>

namespace tolvane::app {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    if (!m_catching)
        return QApplication::notify(receiver, event);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The handler ends at the failing step; nothing it changed is rolled back. The event
        // counts as handled, so nothing else acts on it.
        showException(std::current_exception());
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
