#include "app/application.h"
#include "app/platform.h"
#include "photo/metafilechild.h"

int main(int argc, char *argv[])
{
    // The metafile decoder child: no window, no settings, only a picture in and out.
    if (tolvane::photo::isMetafileChildCall(argc, argv))
        return tolvane::photo::runMetafileChild(argc, argv);
    tolvane::app::tuneMemoryAllocator();
    tolvane::app::Application application(argc, argv);
    return tolvane::app::run(application);
}
