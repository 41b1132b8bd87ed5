#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tolvane::test {

/// The font set-ups a test can run a child under, each from Debian's font packages unpacked
/// into the tests' font cache (scripts/test-fonts.sh), never installed system-wide.
enum class FontSetup {
    System, ///< the machine's own fonts, as the other tests see them
    Urw,    ///< fonts-urw-base35 only: Type 1 and CFF faces, as on a machine without Liberation
    Type1,  ///< fonts-urw-base35's Type 1 faces only: no face whose outlines a subset can carry
    Noto,   ///< fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji and fonts-hanazono
};

/// A short name of @p setup, for a test row's name.
const char *fontSetupName(FontSetup setup);

/// @brief A fontconfig configuration file for one font set-up, written into a folder of the test's.
struct FontConfig
{
    QString file;   ///< the FONTCONFIG_FILE to give a child; empty for FontSetup::System
    QString reason; ///< why the set-up cannot be made (its packages are not in the cache); empty when it can
};

/// Writes the configuration of @p setup into @p folder (its fontconfig cache goes there too).
FontConfig writeFontConfig(FontSetup setup, const QString &folder);

/// The process environment with @p config's file as FONTCONFIG_FILE (unchanged for System).
QProcessEnvironment environmentWith(const FontConfig &config);

} // namespace tolvane::test
