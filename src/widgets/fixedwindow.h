#pragma once

#include <QObject>

class QWidget;

namespace tolvane::widgets {

/// @brief Keeps a fixed-size window out of the maximised and full-screen states.
///
/// The window's flags offer no maximise button, but a platform's own title bar may draw one
/// regardless (Qt 6.4's Wayland decorations always do): a state asked for there is taken back,
/// so the window keeps its size and its state says so.
class FixedWindowGuard : public QObject
{
    Q_OBJECT
public:
    /// Guards @p window, which owns the guard.
    explicit FixedWindowGuard(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
};

} // namespace tolvane::widgets
