#pragma once

#include <QByteArray>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tolvane::fuzz {

/// The application object some decoders need (image plugins, fonts), made once, with no display.
inline void startApplication()
{
    static int argc = 1;
    static char name[] = "tolvane-fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
}

/// The fuzzer's input as bytes, without a copy.
inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace tolvane::fuzz
