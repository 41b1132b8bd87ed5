#include "messages.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScopeGuard>

namespace tolvane::app {

namespace {

MessageSink *g_sink = nullptr;

void showBox(QMessageBox::Icon icon, const QString &text)
{
    // No parent: the box is application-modal and centres itself on the screen.
    QMessageBox box(icon, messageCaption(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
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
