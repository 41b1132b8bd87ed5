#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace tolvane::widgets {

/// Size of the crop frame, the capture shape and the stored photo.
inline constexpr int kFrameWidth = 120;
inline constexpr int kFrameHeight = 160;

/// @brief The crop frame `Shape1`: a 120 × 160 rectangle with a one-pixel black outline and a see-through inside.
///
/// It takes the pointer's events in its whole rectangle, the inside included, so it
/// must be stacked above the preview (create it after the preview, or raise() it).
/// Moves over it are taken and dropped; a button release that reaches it is reported.
class CropFrame : public QWidget
{
    Q_OBJECT
public:
    explicit CropFrame(QWidget *parent = nullptr);

    /// A right or middle release that the preview took although it happened over the frame:
    /// it counts as the frame's own when the frame is shown under @p globalPos.
    void routeRelease(Qt::MouseButton button, const QPoint &globalPos);

Q_SIGNALS:
    /// A mouse button was released on the frame; every button counts.
    void released(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

/// @brief The capture shape `QRShape2`: a hidden 120 × 160 widget that marks where the frame was last shown.
///
/// It is hidden from construction on and never shown; only its geometry is used.
class CaptureShape : public QWidget
{
    Q_OBJECT
public:
    explicit CaptureShape(QWidget *parent = nullptr);

protected:
    /// The design look (diagonal hatch, no frame lines), for completeness; never seen at run time.
    void paintEvent(QPaintEvent *event) override;
};

/// @brief The rule by which the crop frame follows pointer moves on the preview (`Image1MouseMove`).
///
/// Holds no state of its own beyond the widgets it moves: the frame, the capture
/// shape and the two coordinate labels (`Label7` for X, `Label8` for Y).
class CropTracker
{
public:
    /// Vertical moves from this row of the preview on hide the frame.
    static constexpr int kHideFromY = 80;

    CropTracker(QWidget *frame, QWidget *captureShape, QLabel *xLabel, QLabel *yLabel,
                QPoint previewTopLeft = QPoint(320, 8), int xLabelLeft = 312, int yLabelRight = 648);

    /// One pointer move at (@p x, @p y) relative to the preview.
    void move(int x, int y);

private:
    QPointer<QWidget> m_frame;
    QPointer<QWidget> m_captureShape;
    QPointer<QLabel> m_xLabel;
    QPointer<QLabel> m_yLabel;
    QPoint m_previewTopLeft;
    int m_xLabelLeft;
    int m_yLabelRight;
};

} // namespace tolvane::widgets
