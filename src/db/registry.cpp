#include "registry.h"

#include "core/error.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace tolvane::db {

namespace {

QString keyGroup(const QString &path)
{
    QString group = path;
    group.replace(u'\\', u'/');
    while (group.startsWith(u'/'))
        group.remove(0, 1);
    return group;
}

} // namespace

QString RegistryKey::storeFile()
{
    const QString fromEnv = qEnvironmentVariable("TOLVANE_REGISTRY_FILE");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // The user's own configuration folder, so that every operator can write the alias without
    // a machine-wide directory prepared by an administrator.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tolvane/registry.ini");
}

RegistryKey::RegistryKey(const QString &path)
{
#ifdef Q_OS_WIN
    QString native = QStringLiteral("HKEY_LOCAL_MACHINE\\") + keyGroup(path).replace(u'/', u'\\');
    m_settings = std::make_unique<QSettings>(native, QSettings::NativeFormat);
#else
    const QString file = storeFile();
    // A missing directory is created when possible; when it cannot be, the first write fails.
    QDir().mkpath(QFileInfo(file).absolutePath());
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    m_settings->beginGroup(QStringLiteral("HKEY_LOCAL_MACHINE/") + keyGroup(path));
#endif
}

RegistryKey::~RegistryKey() = default;

QString RegistryKey::storedName(const QString &name) const
{
    // The unnamed default value of a key, as the native registry accessor names it.
    return name.isEmpty() ? QStringLiteral(".") : name;
}

bool RegistryKey::valueExists(const QString &name) const
{
    return m_settings && m_settings->contains(storedName(name));
}

QString RegistryKey::readString(const QString &name) const
{
    if (!valueExists(name))
        return {};
    const QVariant value = m_settings->value(storedName(name));
    if (value.typeId() != QMetaType::QString)
        throw Error(QStringLiteral("Invalid data type for '%1'").arg(name));
    return value.toString();
}

void RegistryKey::writeString(const QString &name, const QString &data)
{
    const auto failed = [&] { return Error(QStringLiteral("Failed to set data for '%1'").arg(name)); };
    if (!m_settings || !m_settings->isWritable())
        throw failed();
    m_settings->setValue(storedName(name), data);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw failed();
}

void RegistryKey::close()
{
    if (m_settings)
        m_settings->sync();
    m_settings.reset();
}

} // namespace tolvane::db
