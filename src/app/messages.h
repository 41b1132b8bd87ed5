#pragma once

#include <QString>
#include <QStringList>

class QGuiApplication;
class QWidget;

namespace tolvane::app {

/// @brief Where the program's information and error texts go: the two modal boxes, or another sink a caller installs.
class MessageSink
{
public:
    virtual ~MessageSink() = default;
    /// The message box: the text as given.
    virtual void information(const QString &text) = 0;
    /// The error box: the error's message, before the full-stop rule is applied.
    virtual void error(const QString &text) = 0;
};

/// @brief The real boxes: modal QMessageBox windows captioned "Tolvane", centred on the screen,
/// each the transient child of the window that asked for it (boxOwner()), with one "OK" button.
class DialogMessageSink : public MessageSink
{
public:
    void information(const QString &text) override;
    void error(const QString &text) override;
};

/// The window a box shown now belongs to: the active modal window, else the active window, else
/// the window shown or activated last, else the first visible one; nullptr with none shown.
QWidget *boxOwner();

/// Keeps track of the window shown or activated last, for boxOwner(); the application calls it once.
void followActiveWindows(QGuiApplication &application);

/// The text of both boxes' one button, the same in every language.
QString okButtonText();

/// The caption of both boxes.
QString messageCaption();

/// The error box's text: @p text with "." added when it is not empty and its last character
/// sorts after "." in the GBK code page. Any non-ASCII character encodes with a lead byte of
/// 0x81 or more there, so it always gains the stop.
QString withFullStop(const QString &text);

/// The sink in use; the dialog sink unless a test installed another.
MessageSink &messages();
/// Installs @p sink (not owned); nullptr goes back to the dialog sink. Returns the previous one.
MessageSink *setMessageSink(MessageSink *sink);

/// @brief Installs a sink for the lifetime of a scope and puts the previous one back.
class ScopedMessageSink
{
public:
    explicit ScopedMessageSink(MessageSink *sink) : m_previous(setMessageSink(sink)) {}
    ~ScopedMessageSink() { setMessageSink(m_previous); }
    ScopedMessageSink(const ScopedMessageSink &) = delete;
    ScopedMessageSink &operator=(const ScopedMessageSink &) = delete;

private:
    MessageSink *m_previous;
};

} // namespace tolvane::app
