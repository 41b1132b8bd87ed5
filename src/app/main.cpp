#include "app/application.h"
#include "app/platform.h"
#include "cli/cli.h"
#include "photo/metafilechild.h"
#include "photo/photostorage.h"

#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    tolvane::app::keepCreatedFilesPrivate();
    // The metafile decoder child: no window, no settings, only a picture in and out.
    if (tolvane::photo::isMetafileChildCall(argc, argv))
        return tolvane::photo::runMetafileChild(argc, argv);
    tolvane::app::tuneMemoryAllocator();
    // A command works headless; no arguments open the window.
    if (argc > 1)
        return tolvane::cli::run(argc, argv);
    // The window stores captures in its working directory; the command line keeps the caller's.
    const QString captureFolder = tolvane::photo::enterWritableCaptureFolder();
    if (!captureFolder.isEmpty())
        std::fprintf(stderr, "tolvane: the working directory cannot be written; captures go to %s\n",
                     QFile::encodeName(captureFolder).constData());
    tolvane::app::avoidSeatlessTextInput(argc, argv);
    tolvane::app::Application application(argc, argv);
    return tolvane::app::run(application);
}
