#include "application.h"

#include "messages.h"
#include "unit1.h"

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
        // The handler ends at the failing step; nothing it changed is rolled back.
        showException(std::current_exception());
    }
    return false;
}

int run(Application &application)
{
    setApplicationTitle();
    std::unique_ptr<TForm1> form1;
    application.setCatchingErrors(false);
    try {
        form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        // REPORT WINDOW: Form2, the hidden ticket report window bound to Form1->ADOQuery1,
        // is created here once tolvane::report::TForm2 exists.
        Form1->show();
    } catch (...) {
        application.setCatchingErrors(true);
        showException(std::current_exception());
        return 1;
    }
    application.setCatchingErrors(true);
    const int code = application.exec();
    // Both windows live until the loop has ended; closing drops any pending record unasked.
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
