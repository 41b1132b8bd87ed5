#include "app/application.h"
#include "app/platform.h"

int main(int argc, char *argv[])
{
    tolvane::app::tuneMemoryAllocator();
    tolvane::app::Application application(argc, argv);
    return tolvane::app::run(application);
}
