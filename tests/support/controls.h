#pragma once

#include <QLabel>
#include <QLatin1StringView>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace tolvane::test {

/// The control of @p window with the object name @p name, as a @p Widget; null when there is none.
template <class Widget = QWidget>
Widget *controlOf(const QWidget &window, const char *name)
{
    return window.findChild<Widget *>(QLatin1StringView(name));
}

inline QPushButton *buttonOf(const QWidget &window, const char *name)
{
    return controlOf<QPushButton>(window, name);
}

inline QLineEdit *editOf(const QWidget &window, const char *name)
{
    return controlOf<QLineEdit>(window, name);
}

inline QLabel *labelOf(const QWidget &window, const char *name)
{
    return controlOf<QLabel>(window, name);
}

} // namespace tolvane::test
