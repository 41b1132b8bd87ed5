#include "connect.h"

#include "connection.h"
#include "connectionstring.h"
#include "dataset.h"
#include "enrolfields.h"
#include "registry.h"

namespace tolvane::db {

namespace {
const auto kNetLibrary = QStringLiteral("DBMSSOCN");
const auto kConnectToKey = QStringLiteral("\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo");
constexpr int kConnectTimeoutSeconds = 30;
} // namespace

QString aliasConfiguredMessage()
{
    return QString::fromUtf8("客户端Net-Library自动配置完成!请按OK键开始与SQL服务器通信!");
}

void ensureClientAlias(const QString &address, const QString &port)
{
    RegistryKey key(kConnectToKey);
    // Compared exactly, so a change of letter case is written too.
    const QString alias = kNetLibrary + u',' + address + u',' + port;
    if (!key.valueExists(address) || key.readString(address) != alias)
        key.writeString(address, alias);

    const QString defaultLibrary = QStringLiteral("DSQUERY");
    if (!key.valueExists(defaultLibrary) || key.readString(defaultLibrary) != kNetLibrary)
        key.writeString(defaultLibrary, kNetLibrary);
    key.close();
}

QString buildParameterString(const Login &login)
{
    return joinParameters({
        {QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1")},
        {QStringLiteral("Password"), login.password},
        {QStringLiteral("Persist Security Info"), QStringLiteral("False")},
        {QStringLiteral("User ID"), login.user},
        {QStringLiteral("Initial Catalog"), QString::fromLatin1(kCatalog)},
        {QStringLiteral("Data Source"), login.address + u',' + login.port},
    });
}

void openEnrolment(Connection &connection, Dataset &dataset, const Login &login)
{
    connection.setParameterString(buildParameterString(login));
    connection.setConnectTimeout(kConnectTimeoutSeconds);
    connection.open();
    dataset.open();
}

} // namespace tolvane::db
