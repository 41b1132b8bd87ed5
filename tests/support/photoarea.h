#pragma once

#include "widgets/cropframe.h"
#include "widgets/previewimage.h"

#include <QWidget>

#include <memory>

namespace tolvane::test {

/// A window of the main window's size with the preview at its place in it; @p preview is set to it.
inline std::unique_ptr<QWidget> previewWindow(widgets::PreviewImage *&preview)
{
    auto window = std::make_unique<QWidget>();
    window->setFixedSize(655, 488);
    preview = new widgets::PreviewImage(window.get());
    preview->setGeometry(320, 8, 320, 240);
    return window;
}

/// The crop frame and the capture shape on @p window, both at the preview's top left corner.
inline void addCropFrame(QWidget *window, widgets::CropFrame *&frame, widgets::CaptureShape *&shape)
{
    frame = new widgets::CropFrame(window);
    frame->move(320, 8);
    shape = new widgets::CaptureShape(window);
    shape->move(320, 8);
}

} // namespace tolvane::test
