#include "app/application.h"
#include "app/platform.h"
#include "cli/cli.h"
#include "photo/metafilechild.h"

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
    tolvane::app::avoidSeatlessTextInput(argc, argv);
    tolvane::app::Application application(argc, argv);
    return tolvane::app::run(application);
}
