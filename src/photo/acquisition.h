#pragma once

class QWidget;

namespace tolvane::photo {

/// @brief The two entries of the image-acquisition library: choose the source, take one picture onto the clipboard.
///
/// Results follow the library's contract: selectSource gives 1 when a source was chosen and 0 when
/// none was; acquire gives 1 when a picture was taken and left on the clipboard, anything else when
/// there was nothing to take. Callers rely on nothing else.
class Acquisition
{
public:
    virtual ~Acquisition() = default;

    /// Lets the operator choose the source later acquisitions use; @p owner owns anything shown.
    virtual int selectSource(QWidget *owner) = 0;
    /// Takes one picture from the chosen source onto the system clipboard. @p flags is reserved (0).
    virtual int acquire(QWidget *owner, int flags) = 0;
};

} // namespace tolvane::photo
