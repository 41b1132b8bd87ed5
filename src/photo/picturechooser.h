#pragma once

#include <QString>

#include <optional>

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

} // namespace tolvane::photo
