#include "messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScopeGuard>
#include <QShowEvent>

namespace tolvane::app {

namespace {

MessageSink *g_sink = nullptr;

/// @brief A message box over the window that asked for it, centred on the screen as the original's boxes are.
class ScreenCentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // gives the box its final size
        // Before the window is mapped; where the platform places windows itself (Wayland) this is ignored.
        if (QScreen *screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
};

void showBox(QMessageBox::Icon icon, const QString &text)
{
    // Parented to the window that asked (its transient child), so that it stays above that
    // window wherever the platform stacks windows; application-modal all the same.
    ScreenCentredBox box(icon, messageCaption(), text, QMessageBox::Ok, boxOwner());
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    // The original's one button says "OK" (its alias message asks for it by name) in every
    // language, where Qt's translations would give the user's own word.
    box.button(QMessageBox::Ok)->setText(okButtonText());
    // A box waits for the operator, not for the server: it gets the ordinary pointer even when a
    // busy command shows it.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto restore = qScopeGuard([busy] {
        if (busy)
            QGuiApplication::restoreOverrideCursor();
    });
    box.exec();
}

} // namespace

QWidget *boxOwner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active->window();
    // No window has the focus (another program has it): the program's first visible window.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && !widget->windowFlags().testFlag(Qt::ToolTip)
            && !widget->windowFlags().testFlag(Qt::Popup))
            return widget;
    }
    return nullptr;
}

QString okButtonText()
{
    return QStringLiteral("OK");
}

QString messageCaption()
{
    return QStringLiteral("Tolvane");
}

QString withFullStop(const QString &text)
{
    if (text.isEmpty())
        return text;
    // ASCII compares by its code; anything else (a low surrogate included) sorts above 0x7F.
    if (text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void DialogMessageSink::information(const QString &text)
{
    showBox(QMessageBox::NoIcon, text);
}

void DialogMessageSink::error(const QString &text)
{
    showBox(QMessageBox::Critical, withFullStop(text));
}

MessageSink &messages()
{
    static DialogMessageSink dialogs;
    return g_sink ? *g_sink : dialogs;
}

MessageSink *setMessageSink(MessageSink *sink)
{
    MessageSink *previous = g_sink;
    g_sink = sink;
    return previous;
}

} // namespace tolvane::app
