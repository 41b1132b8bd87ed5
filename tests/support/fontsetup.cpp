/*
 * Builds a fontconfig file that points a child process at the fonts of chosen unpacked packages.
 * writeFontConfig finds the package folders under TOLVANE_TEST_FONTS, writes the XML and returns
 * either the file's path or a reason; environmentWith turns that result into the child's
 * environment. Callers have to look at the reason first, because a result without a file leaves
 * the environment as it is, and the child would silently run with the machine's fonts.
 */
#include "fontsetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tolvane::test {

namespace {

// Urw and Type1 name the same package; they differ only in the filter that writeFontConfig adds
// for Type1.
QStringList packagesOf(FontSetup setup)
{
    switch (setup) {
    case FontSetup::System:
        return {};
    case FontSetup::Urw:
    case FontSetup::Type1:
        return {QStringLiteral("fonts-urw-base35")};
    case FontSetup::Noto:
        return {QStringLiteral("fonts-noto-core"), QStringLiteral("fonts-noto-cjk"),
                QStringLiteral("fonts-noto-color-emoji"), QStringLiteral("fonts-hanazono")};
    }
    return {};
}

QString xmlEscaped(const QString &text)
{
    // The entities this produces for <, >, & and double quotes are predefined in XML too, so a
    // folder such as "a&b" keeps the file well-formed.
    return text.toHtmlEscaped();
}

} // namespace

const char *fontSetupName(FontSetup setup)
{
    switch (setup) {
    case FontSetup::System:
        return "system";
    case FontSetup::Urw:
        return "urw";
    case FontSetup::Type1:
        return "type1";
    case FontSetup::Noto:
        return "noto";
    }
    return "?";
}

FontConfig writeFontConfig(FontSetup setup, const QString &folder)
{
    FontConfig config;
    if (setup == FontSetup::System)
        return config;
    const QString cache = qEnvironmentVariable("TOLVANE_TEST_FONTS");
    if (cache.isEmpty()) {
        config.reason = QStringLiteral("TOLVANE_TEST_FONTS is not set (bash scripts/test-fonts.sh fills it)");
        return config;
    }
    QStringList dirs;
    for (const QString &package : packagesOf(setup)) {
        const QString root = QDir(cache).filePath(package);
        // The marker file decides, not the folder: one package without it is enough to give up the
        // whole set-up.
        if (!QFileInfo::exists(root + QStringLiteral("/.unpacked"))) {
            config.reason = QStringLiteral("%1 is not in the font cache %2").arg(package, cache);
            return config;
        }
        dirs << QDir(root).filePath(QStringLiteral("usr/share/fonts"));
    }
    QDir().mkpath(folder);
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n");
    for (const QString &dir : dirs)
        xml += QStringLiteral("  <dir>%1</dir>\n").arg(xmlEscaped(dir));
    if (setup == FontSetup::Type1) {
        // The package's OpenType files are left out; its Type 1 files of the same faces stay.
        xml += QStringLiteral("  <selectfont><rejectfont><glob>*.otf</glob></rejectfont></selectfont>\n");
    }
    xml += QStringLiteral("  <cachedir>%1</cachedir>\n").arg(xmlEscaped(QDir(folder).filePath(QStringLiteral("fc-cache"))));
    // The machine's rules (aliases such as sans-serif, hinting) hold as on a real desk; they add no folders.
    xml += QStringLiteral("  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n");
    config.file = QDir(folder).filePath(QStringLiteral("fonts.conf"));
    QFile file(config.file);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(xml.toUtf8()) < 0) {
        config.reason = QStringLiteral("cannot write %1").arg(config.file);
        // Cleared so that environmentWith cannot hand a child the path of a file that was not
        // written.
        config.file.clear();
    }
    return config;
}

QProcessEnvironment environmentWith(const FontConfig &config)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!config.file.isEmpty())
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), config.file);
    return environment;
}

} // namespace tolvane::test
