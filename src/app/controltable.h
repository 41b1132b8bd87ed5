#pragma once

#include <QRect>

#include <span>

namespace tolvane::app {

/// The object name of the main window itself, the parent of the table's top-level rows.
inline constexpr char kMainWindowName[] = "Form1";

/// The photo checks' label, which the original lacks: the free column between the record's edits
/// (which end at x 153) and the photo view (from x 184), level with the photo view.
inline constexpr char kPhotoChecksName[] = "PhotoChecks1";
inline constexpr QRect kPhotoChecksRect{153, 96, 31, 160};

/// What kind of control a row of the main window's table makes.
enum class ControlKind {
    Group,        ///< a titled group box
    Label,        ///< a caption
    Edit,         ///< a plain text edit
    BoundEdit,    ///< an edit bound to a field of the enrolment dataset
    Button,       ///< a push button
    PhotoView,    ///< the current record's photo
    PreviewImage, ///< the camera or file picture
    Line,         ///< a decoration line
    CropFrame,    ///< the frame the operator moves over the picture
    CaptureShape, ///< the hidden shape that marks what a capture reads
};

/// @brief One control of the main window: object name, kind, caption, place in its parent, parent's object name.
struct ControlRow
{
    const char *name;
    ControlKind kind;
    const char *caption; ///< UTF-8; empty for controls without one
    QRect rect;
    const char *parent;    ///< "Form1" for the window itself
    const char *field = ""; ///< the dataset field of a bound edit
};

/// Every control of the main window in creation (stacking) order. The window builds
/// itself from this table, and the layout test reads it.
std::span<const ControlRow> mainWindowControls();

} // namespace tolvane::app
