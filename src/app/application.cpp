#include "application.h"

#include "messages.h"
#include "unit1.h"

#include "report/unit2.h"

#include "db/error.h"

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
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<report::TForm2> form2;
    application.setCatchingErrors(false);
    try {
        form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        // Second, because its report reads the main window's enrolment dataset. It stays hidden.
        form2 = std::make_unique<report::TForm2>(Form1->ADOQuery1.get());
        Form2 = form2.get();
        Form1->show();
    } catch (...) {
        application.setCatchingErrors(true);
        Form2 = nullptr;
        Form1 = nullptr;
        showException(std::current_exception());
        return 1;
    }
    application.setCatchingErrors(true);
    const int code = application.exec();
    // Both windows live until the loop has ended; closing drops any pending record unasked.
    Form2 = nullptr;
    form2.reset();
    Form1 = nullptr;
    form1.reset();
    return code;
}

void setApplicationTitle()
{
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
}

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const tolvane::Error &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

void showException(const std::exception_ptr &error)
{
    messages().error(errorText(error));
}

} // namespace tolvane::app
