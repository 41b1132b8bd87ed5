#pragma once

#include "doubles.h"
#include "photodoubles.h"
#include "app/mainwindow.h"
#include "app/messages.h"
#include "app/windowcontrols.h"

#include <QTest>

#include <memory>

namespace tolvane::test {

/// @brief A main window whose boxes go to a recording sink, to be shown and made active.
struct ShownMainWindow
{
    RecordingMessageSink sink;
    app::ScopedMessageSink scope{&sink};
    app::MainWindow form;
    const app::MainWindowControls &ui = form.controls();

    bool show()
    {
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }

    /// Gives the window a picture dialog that answers with the file the test sets on it.
    FixedPictureChooser *fixPictureChooser()
    {
        auto fixed = std::make_unique<FixedPictureChooser>();
        FixedPictureChooser *chooser = fixed.get();
        form.setPictureChooser(std::move(fixed));
        return chooser;
    }
};

} // namespace tolvane::test
