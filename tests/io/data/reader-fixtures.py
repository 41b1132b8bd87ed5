#!/usr/bin/python3
# Makes the reader-*.xlsx fixtures with openpyxl (Debian's python3-openpyxl 3.0.9).
# Run from this folder: /usr/bin/python3 reader-fixtures.py
import datetime
import struct
import zipfile
import zlib

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def kinds(path, epoch=None):
    wb = openpyxl.Workbook()
    if epoch is not None:
        wb.epoch = epoch
    ws = wb.active
    ws.title = "名单"
    ws.append(["Name", "IDCard", "ExamNumber", "ExamTime", "Note"])
    ws.append(["王伟", 110105200301011234, "0024001001", datetime.datetime(2024, 6, 15, 9, 0), "'=1+2"])
    ws.append(["李四", "11010519491231002X", 24001001, datetime.date(2024, 6, 15), True])
    ws.append(["张三", 3.5, "x", datetime.datetime(2024, 6, 15, 14, 20, 30), "-"])
    ws.append(["赵六", None, None, datetime.time(9, 30), None])
    c = ws.cell(row=6, column=1, value="钱七")
    c = ws.cell(row=6, column=4, value=45458.375)
    c.number_format = 'yyyy"年"m"月"d"日" h:mm'
    c = ws.cell(row=6, column=5, value=45458)
    c.number_format = '#,##0"天"'
    wb.save(path)


kinds("reader-kinds-openpyxl.xlsx")
kinds("reader-kinds-1904-openpyxl.xlsx", CALENDAR_MAC_1904)

# An error value in a cell of the third row.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Name", "ExamRoom"])
ws.append(["王伟", "001"])
ws.append(["李四", "#N/A"])
wb.save("reader-error-openpyxl.xlsx")

# The same small sheet with one bit of the sheet's compressed data flipped, at a place where the
# data still inflates to well-formed XML with only digits changed, so that only the CRC tells the damage.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Name", "ExamRoom"])
for i in range(40):
    ws.append(["考生%d" % i, "%03d" % i])
wb.save("reader-crc-source.xlsx")
with zipfile.ZipFile("reader-crc-source.xlsx") as z:
    info = z.getinfo("xl/worksheets/sheet1.xml")
    plain = z.read(info)
raw = open("reader-crc-source.xlsx", "rb").read()
name = b"xl/worksheets/sheet1.xml"
# Find the local header of the sheet entry.
pos = 0
while True:
    pos = raw.index(b"PK\x03\x04", pos)
    nlen, xlen = struct.unpack("<HH", raw[pos + 26:pos + 30])
    if raw[pos + 30:pos + 30 + nlen] == name:
        break
    pos += 4
start = pos + 30 + nlen + xlen
csize = info.compress_size
for offset in range(csize):
    for bit in range(8):
        data = bytearray(raw[start:start + csize])
        data[offset] ^= 1 << bit
        try:
            out = zlib.decompress(bytes(data), -15)
        except zlib.error:
            continue
        changed = [i for i in range(min(len(out), len(plain))) if out[i] != plain[i]]
        # Only digits changed, into digits: the XML stays well-formed and the damage is silent.
        if (zlib.crc32(out) != info.CRC and len(out) == len(plain) and changed
                and all(chr(plain[i]).isdigit() and chr(out[i]).isdigit() for i in changed)):
            damaged = bytearray(raw)
            damaged[start + offset] ^= 1 << bit
            open("reader-damaged-crc.xlsx", "wb").write(damaged)
            raise SystemExit(0)
raise SystemExit("no byte found whose change still inflates")
