#pragma once

#include <QApplication>
#include <QString>

#include <exception>

namespace tolvane::app {

/// @brief The application object: sends commands' errors to the error box, and guards the event loop against any error that escapes a handler.
class Application : public QApplication
{
    Q_OBJECT
public:
    /// Installs showException() as the reporter of commands' errors.
    Application(int &argc, char **argv);
    ~Application() override;

    /// The last guard: an exception that escapes a handler is logged and shown in the error box.

    bool notify(QObject *receiver, QEvent *event) override;

    /// Loads Qt's translations for the user's locale (QLibraryInfo's translations folder, Debian's
    /// qt6-translations-l10n); the constructor calls it. Returns whether a catalogue was installed.
    bool installQtTranslations();

    /// While off, exceptions pass through notify to the caller (start-up wants them).
    void setCatchingErrors(bool on) { m_catching = on; }
    bool isCatchingErrors() const { return m_catching; }

private:
    bool m_catching = true;
};

/// Start-up and event loop: the main window `Form1`, then the hidden report window `Form2`
/// handed to it, show, run. An error while the windows are made or first shown goes to the error box and
/// ends the process with a nonzero code. Returns the event loop's exit code otherwise.
int run(Application &application);

/// Sets the names every window and box uses: application and display name "Tolvane", organisation "Tolvane".
void setApplicationTitle();

/// The error box's text for a caught exception: a tolvane::Error's message, another
/// std::exception's what(), and unknownErrorText() for anything else or an empty message.
QString errorText(const std::exception_ptr &error);

/// The error box's text when an error carries none of its own.
QString unknownErrorText();

/// Shows the exception @p error in the error box of the current message sink.
void showException(const std::exception_ptr &error);

} // namespace tolvane::app
