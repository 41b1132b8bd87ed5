/*
 * Builds a file-open dialog for bitmaps with a picture preview beside the file list, and runs it
 * modally to obtain one path. Each change of the current entry makes the handler reload the
 * preview from disk; the chosen path is read only after the dialog was accepted. The preview label
 * is a child of the dialog, so the two are destroyed together.
 */
#include "widgets/picturedialog.h"

#include "core/error.h"
#include "photo/picturefile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

namespace tolvane::widgets {

namespace {

constexpr int previewSide = 160;

void showPreview(QLabel *preview, const QString &path)
{
    // Clearing comes first so that each early return leaves an empty pane, not the picture of the
    // file looked at before.
    preview->clear();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QImage image;
    try {
        image = photo::loadPicture(path);
    } catch (const Error &) {
        return; // a file the preview cannot show simply shows nothing
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Pictures are only ever shrunk: 640 x 320 becomes 160 x 80, while 32 x 32 keeps its size and
    // is centred by the label.
    if (pixmap.width() > previewSide || pixmap.height() > previewSide)
        pixmap = pixmap.scaled(previewSide, previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    preview->setPixmap(pixmap);
}

} // namespace

std::unique_ptr<QFileDialog> createPictureDialog(QWidget *owner)
{
    auto dialog = std::make_unique<QFileDialog>(owner);
    // A native dialog has no widget layout to extend, so the preview column needs Qt's own dialog.
    // This must be set before layout() is asked for.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Bitmaps (*.bmp)"));

    auto *preview = new QLabel(dialog.get());
    preview->setObjectName(QStringLiteral("picturePreview"));
    preview->setFixedSize(previewSide, previewSide);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    // Qt's own dialog lays itself out on a grid; the preview takes a column to the right of it.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(preview, 1, grid->columnCount(), std::max(1, grid->rowCount() - 1), 1, Qt::AlignTop);
    QLabel *target = preview;
    QObject::connect(dialog.get(), &QFileDialog::currentChanged, preview,
                     [target](const QString &path) { showPreview(target, path); });
    return dialog;
}

std::optional<QString> FilePictureChooser::choose(QWidget *owner)
{
    const std::unique_ptr<QFileDialog> dialog = createPictureDialog(owner);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

} // namespace tolvane::widgets
