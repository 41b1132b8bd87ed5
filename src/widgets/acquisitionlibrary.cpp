/*
 * Ties one shared SANE acquisition object to a modal source dialog and sends both entry functions
 * through it.
 */
#include "widgets/acquisitionlibrary.h"

#include "photo/saneacquisition.h"
#include "widgets/sourcedialog.h"

namespace tolvane::widgets {

QString chooseSourceInDialog(const QList<photo::SourceChoice> &sources, const QString &current, QWidget *owner)
{
    SourceDialog dialog(sources, current, owner);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosenDevice();
}

photo::Acquisition &defaultAcquisition()
{
    // Constructed on the first call, not at program start; every later call returns this same
    // object.
    static photo::SaneAcquisition library(&chooseSourceInDialog);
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

} // namespace tolvane::widgets
