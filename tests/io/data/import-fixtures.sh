#!/usr/bin/env bash
# Remakes the import-* fixtures: the openpyxl and plain files, then the LibreOffice Calc (7.4) ones.
# Needs python3-openpyxl and libreoffice-calc; run from anywhere.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
/usr/bin/python3 import-fixtures.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="-env:UserInstallation=file://$work/profile"
# Our own CSV opened and saved once by LibreOffice, with its default CSV import (UTF-8,
# comma, "detect special numbers" off as by default): the card numbers become numbers,
# the exam numbers lose their zeros.
soffice "$profile" --headless --infilter="CSV:44,34,76,1" --convert-to xlsx:"Calc MS Excel 2007 XML" \
    --outdir "$work" import-ours-source.csv >/dev/null
mv "$work/import-ours-source.xlsx" import-ours-libreoffice.xlsx
# ... and saved back as CSV, as shown: 1.10105199003071E+17.
soffice "$profile" --headless --convert-to csv:"Text - txt - csv (StarCalc)":44,34,76,1 \
    --outdir "$work" import-ours-libreoffice.xlsx >/dev/null
mv "$work/import-ours-libreoffice.csv" import-ours-libreoffice.csv
# The office's list saved as CSV by LibreOffice.
soffice "$profile" --headless --convert-to csv:"Text - txt - csv (StarCalc)":44,34,76,1 \
    --outdir "$work" import-office-openpyxl.xlsx >/dev/null
mv "$work/import-office-openpyxl.csv" import-office-libreoffice.csv
