#!/usr/bin/env bash
# Remakes the office-* fixtures: the openpyxl and plain files, then the LibreOffice Calc (7.4) ones.
# Needs python3-openpyxl and libreoffice-calc; run from anywhere.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
/usr/bin/python3 office-fixtures.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="-env:UserInstallation=file://$work/profile"
# The list with title rows and merged cells saved by LibreOffice as Excel 97-2003.
soffice "$profile" --headless --convert-to xls:"MS Excel 97" --outdir "$work" office-title-merged-openpyxl.xlsx >/dev/null
mv "$work/office-title-merged-openpyxl.xls" office-title-merged-libreoffice.xls
# The list with a hidden sheet, the same way.
soffice "$profile" --headless --convert-to xls:"MS Excel 97" --outdir "$work" office-hidden-sheet-openpyxl.xlsx >/dev/null
mv "$work/office-hidden-sheet-openpyxl.xls" office-hidden-sheet-libreoffice.xls
# The list with formats, the same way: number formats and dates kept as BIFF8 keeps them.
soffice "$profile" --headless --convert-to xls:"MS Excel 97" --outdir "$work" office-formats-openpyxl.xlsx >/dev/null
mv "$work/office-formats-openpyxl.xls" office-formats-libreoffice.xls
