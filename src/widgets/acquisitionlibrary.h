#pragma once

#include "photo/acquisition.h"
#include "photo/saneacquisition.h"

#include <QList>
#include <QString>

class QWidget;

namespace tolvane::widgets {

/// The source picker of the acquisition library: its own modal source dialog. The key chosen,
/// or empty when the operator cancelled or chose nothing.
QString chooseSourceInDialog(const QList<photo::SourceChoice> &sources, const QString &current, QWidget *owner);

/// The library the program uses: the SANE one with its own source dialog, alive for the whole process.
photo::Acquisition &defaultAcquisition();

/// Entry "select source" of the default library.
int selectSource(QWidget *owner);
/// Entry "acquire to clipboard" of the default library.
int acquire(QWidget *owner, int flags);

} // namespace tolvane::widgets
