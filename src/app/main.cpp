#include "app/application.h"

int main(int argc, char *argv[])
{
    tolvane::app::Application application(argc, argv);
    return tolvane::app::run(application);
}
