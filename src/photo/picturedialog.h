#pragma once

#include <QString>

#include <memory>
#include <optional>

class QFileDialog;
class QLabel;
class QWidget;

namespace tolvane::photo {

/// @brief Asks the operator for a picture file; the window's commands take it so tests can pass a path.
class PictureChooser
{
public:
    virtual ~PictureChooser() = default;
    /// The chosen file's path, or nothing when the operator cancelled.
    virtual std::optional<QString> choose(QWidget *owner) = 0;
};

/// @brief `OpenPictureDialog1`: Qt's own file dialog for bitmaps, with a preview of the selected file.
class FilePictureChooser : public PictureChooser
{
public:
    std::optional<QString> choose(QWidget *owner) override;
};

/// @brief A chooser that answers without asking: a fixed path, or a cancel.
class FixedPictureChooser : public PictureChooser
{
public:
    explicit FixedPictureChooser(std::optional<QString> answer = std::nullopt)
        : m_answer(std::move(answer))
    {
    }
    void setAnswer(std::optional<QString> answer) { m_answer = std::move(answer); }
    std::optional<QString> choose(QWidget *) override { return m_answer; }

private:
    std::optional<QString> m_answer;
};

/// The picture dialog as FilePictureChooser runs it: filter "Bitmaps (*.bmp)", no title or folder
/// of its own, and a preview pane (object name "picturePreview") beside the file list.
std::unique_ptr<QFileDialog> createPictureDialog(QWidget *owner);

} // namespace tolvane::photo
