#pragma once

#include "photo/acquisition.h"
#include "photo/picturechooser.h"

#include <QImage>
#include <QString>

#include <optional>

class QWidget;

namespace tolvane::photo {

/// The message the camera-selection command shows for a result of the library's selection entry;
/// empty when the result calls for no message.
QString sourceSelectionMessage(int result);

/// Takes a picture through @p library and hands it over through the clipboard.
/// Returns the picture, detached from the clipboard, or nothing when the library had nothing to take
/// (the clipboard is then untouched) or the clipboard held no picture. Once the library reported a
/// picture the clipboard is emptied, whatever it held. Throws "Unsupported clipboard format" when the
/// clipboard lists a picture but hands out none.
std::optional<QImage> takePicture(Acquisition &library, QWidget *owner);

/// Asks @p chooser for a picture file and loads it; nothing when the operator cancelled.
/// Errors of loadPicture propagate, so a caller keeps its old picture on failure.
std::optional<QImage> loadPreviewFromFile(PictureChooser &chooser, QWidget *owner);

} // namespace tolvane::photo
