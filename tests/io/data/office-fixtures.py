#!/usr/bin/python3
# Makes the office-* fixtures: lists shaped the way colleges send them, by openpyxl (Debian's
# python3-openpyxl 3.0.9) and by Python's own file writing; office-fixtures.sh adds the
# LibreOffice ones. Run from this folder through office-fixtures.sh.
import datetime
import struct

import openpyxl

HEAD = ["序号", "姓名", "性别", "身份证号", "学院", "专业", "年级", "手机", "准考证号", "考试时间"]


def with_check(first17):
    # ISO 7064 MOD 11-2, as the cards carry it.
    weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    return first17 + "10X98765432"[sum(int(d) * w for d, w in zip(first17, weights)) % 11]


PEOPLE = [
    ("王伟", "男", "110105199003071239"),
    ("李娜", "女", "11010519491231002X"),
    ("张三", "男", "110105199003071247"),
    ("赵敏", "女", "440301198402291121"),
    ("刘洋", "男", with_check("11010120000101001")),
    ("陈静", "女", with_check("11010120000101002")),
    ("杨帆", "男", with_check("11010120000101003")),
    ("黄蕾", "女", with_check("11010120000101004")),
    ("周杰", "男", with_check("11010120000101005")),
    ("吴婷", "女", with_check("11010120000101006")),
]


def save(wb, path):
    wb.save(path)


def csv(path, text, encoding="utf-8-sig"):
    with open(path, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode(encoding))


# A title row and a note row above the headings, merged across the columns as offices do; the
# college merged over each pair of rows, the major over four, the exam time over the whole list.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "报名表"
ws.append(["2026年上半年全国大学英语四级考试报名汇总表"])
ws.append(["填表说明：身份证号请以文本格式填写，勿留空格"])
ws.append(HEAD)
colleges = ["外国语学院", "理学院", "文学院", "法学院", "商学院"]
for i, (name, sex, card) in enumerate(PEOPLE):
    ws.append([i + 1, name, sex, card, colleges[i // 2] if i % 2 == 0 else None,
               "英语" if i % 4 == 0 else None, "2023级", "1380013800%d" % i,
               "00240010%02d" % (i + 1), "2026-06-13 09:00" if i == 0 else None])
ws.merge_cells("A1:J1")
ws.merge_cells("A2:J2")
for first in range(4, 14, 2):
    ws.merge_cells("E%d:E%d" % (first, first + 1))
ws.merge_cells("F4:F7")
ws.merge_cells("F8:F11")
ws.merge_cells("F12:F13")
ws.merge_cells("J4:J13")
save(wb, "office-title-merged-openpyxl.xlsx")

# A template numbered 1-60 with ten rows filled, a footer written in the running number's column
# and merged across the row, and one in a column without a heading.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "名单"
ws.append(["序号", "姓名", "性别", "身份证号", "准考证号"])
for i in range(60):
    if i < len(PEOPLE):
        name, sex, card = PEOPLE[i]
        ws.append([i + 1, name, sex, card, "00240010%02d" % (i + 1)])
    else:
        ws.append([i + 1])
ws.append([])
ws.append(["备注：本表由学院统一填报"])
ws.merge_cells("A63:E63")
ws.append([None, None, None, None, None, "制表人：张老师"])
save(wb, "office-template-openpyxl.xlsx")

# The same footer written in the name column: a record like any other, and too wide a name.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["序号", "姓名", "身份证号"])
ws.append([1, "王伟", "110105199003071239"])
ws.append([None, "制表人：张老师"])
save(wb, "office-footer-in-field-openpyxl.xlsx")

# Dropdown lists on a hidden first sheet, a very hidden sheet with a list of its own, then the data.
wb = openpyxl.Workbook()
lists = wb.active
lists.title = "字典"
lists.append(["学院", "专业"])
for college, major in [("外国语学院", "英语"), ("理学院", "数学"), ("文学院", "中文"),
                       ("法学院", "法学"), ("商学院", "会计"), ("医学院", "护理")]:
    lists.append([college, major])
lists.sheet_state = "hidden"
old = wb.create_sheet("旧名单")
old.append(["姓名", "身份证号"])
old.append(["旧考生", with_check("11010120000101007")])
old.sheet_state = "veryHidden"
data = wb.create_sheet("报名表")
data.append(["姓名", "性别", "身份证号", "学院"])
for name, sex, card in PEOPLE[:3]:
    data.append([name, sex, card, "外国语学院"])
wb.active = 2
save(wb, "office-hidden-sheet-openpyxl.xlsx")

# A visible sheet of instructions before the data sheet.
wb = openpyxl.Workbook()
notes = wb.active
notes.title = "填表说明"
notes.append(["填表说明"])
notes.append(["1. 身份证号以文本格式填写。"])
notes.append(["2. 每位考生一行。"])
data = wb.create_sheet("报名表")
data.append(["姓名", "性别", "身份证号"])
for name, sex, card in PEOPLE[:3]:
    data.append([name, sex, card])
save(wb, "office-instructions-openpyxl.xlsx")

# Numbers as their formats show them: a grade with literal text, a phone number in General, an
# exam number padded with zeros, an exam year as a date shown by its year, a line break escaped
# as _x000D_ the way Excel writes a carriage return.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["姓名", "身份证号", "年级", "手机", "准考证号", "考试年份", "学院"])
ws.append(["王伟", "110105199003071239", 2023, 13800138000, 24001001, datetime.date(2026, 1, 1), "外国语_x000D_\n学院"])
ws.append(["李娜", "11010519491231002X", 2024, 13800138001, 24001002, datetime.date(2026, 6, 1), "理学院"])
for row in (2, 3):
    ws.cell(row, 3).number_format = '0"级"'
    ws.cell(row, 5).number_format = "0000000000"
    ws.cell(row, 6).number_format = "yyyy"
save(wb, "office-formats-openpyxl.xlsx")

# A formula saved without its value, as generators write them.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["姓名", "身份证号", "准考证号"])
ws.append(["王伟", "110105199003071239", '="00"&"24001001"'])
save(wb, "office-formula-openpyxl.xlsx")

# A phone number of 17 digits as a number cell: past what a spreadsheet keeps.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["姓名", "身份证号", "手机"])
ws.append(["王伟", "110105199003071239", 12345678901234567])
save(wb, "office-long-number-openpyxl.xlsx")

# A merge across two field columns, and one over the heading row and the rows below it.
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["姓名", "性别", "身份证号"])
ws.append(["王伟", None, "110105199003071239"])
ws.merge_cells("A2:B2")
save(wb, "office-merge-fields-openpyxl.xlsx")
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["姓名", "学院", "身份证号"])
ws.append(["王伟", None, "110105199003071239"])
ws.merge_cells("B1:B2")
save(wb, "office-merge-heading-openpyxl.xlsx")

# Card, exam and phone numbers with the artefacts of spreadsheets and copies: Excel's ="…"
# wrapper, a leading apostrophe, blanks (ASCII, no-break, ideographic), a zero-width space, a
# tab before the exam number; a name with a zero-width joiner after it.
csv("office-artefacts.csv", "\n".join([
    "姓名,身份证号,准考证号,手机",
    '王伟,="110105199003071239",0024001001,138 0013 8000',
    "李娜,'11010519491231002X,\t0024001002,13800138001",
    "张三,110105 19900307\u00a01247,0024001003,\u300013800138002",
    "赵敏\u200d,44030119840229112\u200b1,0024001004,",
]) + "\n")

# A heading with a zero-width space, and one behind a second byte-order mark.
csv("office-invisible-heading.csv", "姓名\u200b,身份证号\n王伟,110105199003071239\n")
csv("office-second-bom.csv", "\ufeff姓名,身份证号\n王伟,110105199003071239\n")

# One list with three separators: semicolons, tabs in UTF-16 as Excel's "Unicode text" writes
# it, and semicolons named by Excel's sep= first line.
LIST = [["姓名", "性别", "身份证号", "学院"]] + [[n, s, c, "外国语学院; 理学院" if i == 0 else "理学院"]
                                               for i, (n, s, c) in enumerate(PEOPLE[:3])]
csv("office-semicolon.csv", "\n".join(";".join('"%s"' % v if ";" in v else v for v in r) for r in LIST) + "\n")
csv("office-tab.csv", "\n".join("\t".join(r) for r in LIST) + "\n", "utf-16")
csv("office-sep-line.csv", "sep=;\n" + "\n".join(";".join('"%s"' % v if ";" in v else v for v in r) for r in LIST) + "\n", "utf-8")


# A workbook protected by a password: an OLE2 compound file holding EncryptionInfo and
# EncryptedPackage streams. No program here writes one, so it is built by hand; the package's
# bytes are filler, as nothing but the stream's presence is looked at.
def ole2_encrypted(path):
    sector = 512
    free, end, fat_sector = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
    fat = [fat_sector, end] + list(range(3, 10)) + [end] + list(range(11, 18)) + [end]
    fat += [free] * (sector // 4 - len(fat))
    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16)
    header += struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
    header += struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, end, 0, end, 0)
    header += struct.pack("<I", 0) + struct.pack("<I", free) * 108

    def entry(name, kind, left, right, child, start, size):
        encoded = (name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
                + struct.pack("<III", left, right, child) + bytes(16) + bytes(4) + bytes(16)
                + struct.pack("<IQ", start, size))
    nostream = 0xFFFFFFFF
    directory = (entry("Root Entry", 5, nostream, nostream, 1, end, 0)
                 + entry("EncryptionInfo", 2, nostream, 2, nostream, 2, 4096)
                 + entry("EncryptedPackage", 2, nostream, nostream, nostream, 10, 4096)
                 + bytes(128))
    body = struct.pack("<%dI" % len(fat), *fat) + directory + b"\x04\x00\x04\x00" + bytes(4092) + bytes(4096)
    with open(path, "wb") as f:
        f.write(header + body)


ole2_encrypted("office-password.xlsx")
