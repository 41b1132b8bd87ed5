#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tolvane
# need. Only missing packages are installed, and the package lists are only
# refreshed when something is missing, so a second run is quick.
#
# Extra packages: pass them as arguments, or list them (blank-separated) in
# TOLVANE_EXTRA_PACKAGES.
set -euo pipefail

# The one list of packages. Keep Debian 12 (bookworm) names.
PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config
    # Qt 6 with its SQL drivers and the xcb platform plugin
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins
    libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
    libgl-dev libxkbcommon-dev
    # image acquisition: scanners and cameras through SANE, video sources (webcams) through GStreamer
    libsane-dev libsane1 sane-utils
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # the crop frame placed on the face: OpenCV's object detection and Debian's Haar cascades
    libopencv-core-dev libopencv-imgproc-dev libopencv-objdetect-dev opencv-data
    # metafiles in the preview: WMF through libwmf, EMF through libemf2svg
    libwmf-dev libemf2svg-dev fonts-urw-base35
    # database servers and clients: PostgreSQL, ODBC for PostgreSQL and SQL Server
    postgresql postgresql-client odbc-postgresql unixodbc tdsodbc openssl
    pgbouncer
    # libpq itself: group inserts carry photos as binary parameters, which Qt's driver cannot send
    libpq-dev
    # what TLS holds decrypted before libpq reads it, for the answer deadline's waits
    libssl-dev
    # spreadsheets on the command line: XLSX written by libxlsxwriter, read through libzip
    libxlsxwriter-dev libzip-dev
    # check-in codes on tickets: QR symbols made by libqrencode, read back in the tests by zbar
    libqrencode-dev zbar-tools
    # tickets' PDF: font files found by fontconfig, subset by HarfBuzz; streams compressed by zlib
    libfontconfig-dev libharfbuzz-dev zlib1g-dev
    # tickets' photos as JPEG: libjpeg-turbo's encoder
    libturbojpeg0-dev
    # display, pictures, PDF and fonts for the tests
    xvfb xauth x11-utils imagemagick poppler-utils fonts-wqy-zenhei fonts-noto-cjk fonts-liberation
    # the tickets' PDF checked and printed by other readers: qpdf, and Ghostscript behind a print queue
    qpdf ghostscript
    # the TLS tests' impostor servers; the benchmarks' timings of whole commands (time's peak memory)
    python3 time
    # print queues: jobs sent through libcups, tested against a scheduler of the tests' own with cups-pdf queues
    libcups2-dev cups-daemon cups-client printer-driver-cups-pdf
    # Wayland: Qt's platform plugin, libwayland-client for the seat probe, weston (headless) for the tests
    qt6-wayland libwayland-dev weston
    # Qt's own dialogs in the user's language; the locale sources that the tests' localedef reads
    qt6-translations-l10n locales
    # Excel 97-2003 lists converted by LibreOffice; the office-list fixtures made by openpyxl
    libreoffice-calc-nogui python3-openpyxl
    # a second desk on the embedded database in the busy test: Python's sqlite3
    python3
)

read -r -a extra_from_env <<< "${TOLVANE_EXTRA_PACKAGES:-}"
wanted=("${PACKAGES[@]}" "${extra_from_env[@]}" "$@")

missing=()
for package in "${wanted[@]}"; do
    # The second letter of the abbreviated status is "i" once the package is installed.
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
    if [[ "${status:1:1}" != "i" ]]; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all ${#wanted[@]} packages are installed"
    exit 0
fi

if ((EUID == 0)); then
    as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
else
    echo "install-deps: missing packages (${missing[*]}), and neither root nor sudo is available" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
