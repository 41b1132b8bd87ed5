#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace tolvane::db {

/// @brief Accessor for one key of the machine-wide registry: the real HKEY_LOCAL_MACHINE
/// on Windows, elsewhere an INI file of the user's holding the same key path, names and data.
///
/// An empty value name is the key's unnamed default value.
class RegistryKey
{
public:
    /// Opens (creating when missing) @p path below HKEY_LOCAL_MACHINE, e.g. "\\SOFTWARE\\Vendor".
    explicit RegistryKey(const QString &path);
    ~RegistryKey();
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    bool valueExists(const QString &name) const;
    /// Reads a string value; absent reads as empty. Throws "Invalid data type for '%s'".
    QString readString(const QString &name) const;
    /// Throws "Failed to set data for '%s'" when the store cannot be written.
    void writeString(const QString &name, const QString &data);
    /// Closes the key; also done by the destructor.
    void close();

    /// Where the store lives off Windows: TOLVANE_REGISTRY_FILE, else registry.ini in the user's
    /// configuration folder ($XDG_CONFIG_HOME/Tolvane/).
    static QString storeFile();

private:
    QString storedName(const QString &name) const;

    std::unique_ptr<QSettings> m_settings;
};

} // namespace tolvane::db
