#pragma once

#include <QLatin1StringView>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <functional>

namespace tolvane::test {

/// The control of @p window with the object name @p name, as a @p Widget; null when there is none.
/// For walking a control table by its names; code that drives a window uses its named handles.
template <class Widget = QWidget>
Widget *controlOf(const QWidget &window, const char *name)
{
    return window.findChild<Widget *>(QLatin1StringView(name));
}

/// @brief One control of a window's handle struct @p Controls, picked as a plain widget (for test data rows).
template <class Controls>
using Handle = std::function<QWidget *(const Controls &)>;

/// The handle of the member @p member of @p Controls.
template <class Controls, class Widget>
Handle<Controls> handle(Widget *Controls::*member)
{
    return [member](const Controls &controls) -> QWidget * { return controls.*member; };
}

/// Clicks @p control with the mouse, so that the focus moves first as it does for the operator.
inline void clickWithMouse(QWidget *control)
{
    QTest::mouseClick(control, Qt::LeftButton);
}

/// Gives @p edit the focus and types @p text.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

/// Gives @p control the focus and presses @p key.
inline void pressIn(QWidget *control, Qt::Key key)
{
    control->setFocus();
    QTest::keyClick(control, key);
}

} // namespace tolvane::test
