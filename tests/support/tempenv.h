#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

namespace tolvane::test {

/// Points the user's settings folder at @p home, so that no settings file of the machine's user is read.
/// False when the folder could not be made.
inline bool useSettingsHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    return qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
}

/// Keeps the window's registry file ("registry.ini") in @p dir, away from the user's own.
/// False when the folder could not be made.
inline bool useRegistryIn(const QTemporaryDir &dir)
{
    if (!dir.isValid())
        return false;
    return qputenv("TOLVANE_REGISTRY_FILE", dir.filePath(QStringLiteral("registry.ini")).toUtf8());
}

} // namespace tolvane::test
