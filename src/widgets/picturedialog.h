#pragma once

#include "photo/picturechooser.h"

#include <QString>

#include <memory>
#include <optional>

class QFileDialog;
class QLabel;
class QWidget;

namespace tolvane::widgets {

/// @brief `OpenPictureDialog1`: Qt's own file dialog for bitmaps, with a preview of the selected file.
class FilePictureChooser : public photo::PictureChooser
{
public:
    std::optional<QString> choose(QWidget *owner) override;
};

/// The picture dialog as FilePictureChooser runs it: filter "Bitmaps (*.bmp)", no title or folder
/// of its own, and a preview pane (object name "picturePreview") beside the file list.
std::unique_ptr<QFileDialog> createPictureDialog(QWidget *owner);

} // namespace tolvane::widgets
