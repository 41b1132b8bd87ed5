/*
 * Runs the capture commands: it takes a picture through the acquisition library or loads one from
 * a chosen file. takePicture() receives the picture by way of the system clipboard and empties
 * that afterwards. An empty optional means there was no picture to take, while a failure throws
 * Error.
 */
#include "photo/capturecommands.h"

#include "core/error.h"
#include "core/texts.h"
#include "photo/picturefile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tolvane::photo {

namespace {

/// Empties the clipboard when the command leaves, on every path.
class ClipboardEmptier
{
public:
    explicit ClipboardEmptier(QClipboard *clipboard)
        : m_clipboard(clipboard)
    {
    }
    ~ClipboardEmptier() { m_clipboard->clear(); }
    ClipboardEmptier(const ClipboardEmptier &) = delete;
    ClipboardEmptier &operator=(const ClipboardEmptier &) = delete;

private:
    QClipboard *m_clipboard;
};

} // namespace

QString sourceSelectionMessage(int result)
{
    // Any result other than 0 and 1 gives an empty string.
    switch (result) {
    case 0: return texts::noCameraChosen();
    case 1: return texts::cameraChosen();
    default: return {};
    }
}

std::optional<QImage> takePicture(Acquisition &library, QWidget *owner)
{
    // Leaves before the emptier exists, so an acquisition without a picture does not clear the
    // clipboard here.
    if (library.acquire(owner, 0) != 1)
        return std::nullopt;

    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw Error(QStringLiteral("Cannot open clipboard"));
    // Created after the null check because its destructor uses the pointer. It runs after the
    // return value is built.
    const ClipboardEmptier emptier(clipboard);
    const QMimeData *data = clipboard->mimeData();
    if (!data || !data->hasImage())
        return std::nullopt;
    const QImage image = clipboard->image();
    if (image.isNull())
        throw Error(QStringLiteral("Unsupported clipboard format"));
    return image.copy(); // the picture must not share data with what the clipboard held
}

std::optional<QImage> loadPreviewFromFile(PictureChooser &chooser, QWidget *owner)
{
    const std::optional<QString> path = chooser.choose(owner);
    // No chosen path means no picture, not an error.
    if (!path)
        return std::nullopt;
    return loadPicture(*path);
}

} // namespace tolvane::photo
