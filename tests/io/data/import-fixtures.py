#!/usr/bin/python3
# Makes the import-*.xlsx (openpyxl, Debian's python3-openpyxl 3.0.9) and import-*.csv fixtures.
# Run from this folder through import-fixtures.sh, which adds the LibreOffice files.
import datetime

import openpyxl

OFFICE = ["序号", "姓名", "性别", "身份证号码", "院系", "手机", "考场", "座位", "准考证号", "考试时间"]


def workbook(path, rows):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "名单"
    for row in rows:
        ws.append(row)
    wb.save(path)


def csv(path, text, encoding="utf-8-sig"):
    with open(path, "wb") as f:
        f.write(text.encode(encoding))


# An office's list: its own headings, a running number, card numbers as text that need
# normalising (x, blanks, full-width digits), exam numbers with leading zeros as text,
# rooms and chairs as number cells, exam times as text.
workbook("import-office-openpyxl.xlsx", [
    OFFICE,
    [1, "王伟", "男", "110105199003071239", "外国语学院", "13800138000", 1, 1, "0024001001", "2024-06-15 09:00"],
    [2, "李娜", "女", "11010519491231002x", "外国语学院", "13800138001", 1, 2, "0024001002", "2024-06-15 09:00"],
    [3, "张三", "男", " 110105199003071247 ", "理学院", "", 2, 1, "0024002001", "2024-06-15 14:00"],
    [4, "赵敏", "女", "４４０３０１１９８４０２２９１１２１", "理学院", "010-62750000", None, None, "", ""],
])

# Identity-card numbers stored as numbers, the usual mistake: openpyxl writes them as numbers.
workbook("import-ids-as-numbers-openpyxl.xlsx", [
    ["姓名", "身份证号", "准考证号"],
    ["王伟", "110105199003071239", "0024001001"],
    ["李娜", 110105194912310021, "0024001002"],
])

# Exam numbers that lost their leading zeros: number cells.
workbook("import-exam-numbers-openpyxl.xlsx", [
    ["姓名", "身份证号", "准考证号"],
    ["王伟", "110105199003071239", "0024001001"],
    ["李娜", "11010519491231002X", 24001002],
])

# Exam times as date cells: a day with a time, and a day alone.
workbook("import-dates-openpyxl.xlsx", [
    ["姓名", "身份证号", "考试时间"],
    ["王伟", "110105199003071239", datetime.datetime(2024, 6, 15, 9, 0)],
    ["李娜", "11010519491231002X", datetime.date(2024, 6, 16)],
])

# Texts a spreadsheet would take for formulas, protected by an apostrophe as an office types them.
workbook("import-apostrophe-openpyxl.xlsx", [
    ["姓名", "身份证号", "专业", "准考证号"],
    ["王伟", "110105199003071239", "'=1+2", "'-0024"],
    ["李娜", "11010519491231002X", "'@home", "'+86"],
])

# The same person twice: a number with a trailing blank next to the same number.
workbook("import-duplicate-blank-openpyxl.xlsx", [
    ["姓名", "身份证号"],
    ["王伟", "110105199003071239 "],
    ["王伟", "110105199003071239"],
])

# The same person twice: x next to X.
csv("import-duplicate-x.csv", "姓名,身份证号\r\n李娜,11010519491231002x\r\n李娜,11010519491231002X\r\n")

# A column the table does not have, taken only with --ignore-unknown.
csv("import-unknown-column.csv", "姓名,身份证号,鞋码\r\n王伟,110105199003071239,42\r\n李娜,11010519491231002X,37\r\n")

# An office's CSV in GB18030, as a Chinese Windows spreadsheet saves it, with a column left out.
csv("import-gb18030.csv", "姓名,身份证号,鞋码\r\n王伟,110105199003071239,42\r\n李娜,11010519491231002X,37\r\n",
    "gb18030")

# A NUL inside a name.
csv("import-nul.csv", "姓名,身份证号\r\n王伟,110105199003071239\r\n李\0娜,11010519491231002X\r\n")

# An 18-character number that fails its check character: a warning, an error with --strict.
csv("import-check-character.csv", "姓名,身份证号\r\n王伟,110105199003071238\r\n")

# A UTF-8 file with one damaged byte in its second data row.
with open("import-damaged-utf8.csv", "wb") as f:
    f.write("姓名,身份证号\r\n王伟,110105199003071239\r\n".encode("utf-8"))
    f.write(b"\xe6\x9d\x8e\xff,11010519491231002X\r\n")

# A college's CSV as Tolvane exports it (UTF-8 with a byte-order mark), before LibreOffice opens it.
csv("import-ours-source.csv",
    "姓名,性别,身份证号,学院,ExamNumber\r\n"
    "王伟,男,110105199003071239,外国语学院,0024001001\r\n"
    "李娜,女,11010519491231002X,外国语学院,0024001002\r\n")
