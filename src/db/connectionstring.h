#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace tolvane::db {

using ParameterList = QList<QPair<QString, QString>>;

/// A value written by the OLE DB connection-string rules: a value holding ";" or a
/// quote, or starting or ending with a blank, is put in double quotes with inner
/// double quotes doubled.
QString quoteParameterValue(const QString &value);

/// Joins keyword–value pairs with ";" in the given order, quoting each value.
QString joinParameters(const ParameterList &pairs);

} // namespace tolvane::db
