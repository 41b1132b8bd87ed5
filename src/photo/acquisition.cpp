/*
 * Forwards both calls to one shared SaneAcquisition, built on first use and kept until the program
 * ends.
 */
#include "photo/acquisition.h"

#include "photo/saneacquisition.h"

namespace tolvane::photo {

Acquisition &defaultAcquisition()
{
    static SaneAcquisition library;
    return library;
}

int selectSource(QWidget *owner)
{
    return defaultAcquisition().selectSource(owner);
}

int acquire(QWidget *owner, int flags)
{
    return defaultAcquisition().acquire(owner, flags);
}

} // namespace tolvane::photo
