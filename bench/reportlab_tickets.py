#!/usr/bin/python3
"""The admission-ticket layout drawn with ReportLab, as the yardstick of bench_tickets.

usage: reportlab_tickets.py RECORDS.tsv OUT.pdf [RUNS]

RECORDS.tsv holds one record a line: Name, Sex, IDCard, Phone, College, Major, Grade,
ExamRoom, ExamChair, ExamNumber, ExamTime, photo file, tab-separated: a BMP, which ReportLab
stores losslessly, or a JPEG, which it embeds as it stands. The same
page, columns, elements and fonts as the report; Chinese text is set in WenQuanYi Zen Hei,
everything else in Liberation Sans. Prints the median seconds of RUNS runs (default 5).
"""

import statistics
import sys
import time

from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

PAGE_W, PAGE_H = 297 * mm, 210 * mm
MARGIN = 10
BAND_LEFT = (10, 151)  # left edge of the two columns, mm

SPACE6 = " " * 6
LABELS = [  # text, left, top, points
    ("国家英语四级考试准考证", 21.17, 38.10, 22),
    ("准考证号", 21.17, 29.63, 15),
    ("姓" + SPACE6 + "名", 19.05, 76.20, 15),
    ("性" + SPACE6 + "别", 19.05, 86.78, 15),
    ("身份证号", 19.05, 97.37, 15),
    ("学" + SPACE6 + "院", 19.05, 114.30, 15),
    ("专" + SPACE6 + "业", 19.05, 122.77, 15),
    ("年" + SPACE6 + "级", 19.05, 131.23, 15),
    ("考" + SPACE6 + "场", 19.05, 139.70, 15),
    ("座" + SPACE6 + "位", 19.05, 148.17, 15),
    ("考试时间", 19.05, 156.63, 15),
    ("电" + SPACE6 + "话", 19.05, 105.83, 15),
]
# column index in the record line, left, top
DATA = [
    (9, 44.45, 29.63),
    (0, 46.57, 76.20),
    (1, 46.57, 86.78),
    (2, 46.57, 97.37),
    (3, 46.57, 105.83),
    (4, 46.57, 114.30),
    (5, 46.57, 122.77),
    (6, 46.57, 131.23),
    (7, 46.57, 139.70),
    (8, 46.57, 148.17),
    (10, 46.57, 156.63),
]
FRAME = (8.47, 21.17, 118.80, 148.43)
PHOTO = (80.70, 51.06, 31.75, 42.33)

pdfmetrics.registerFont(TTFont("Latin", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"))
pdfmetrics.registerFont(TTFont("Chinese", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", subfontIndex=0))
ASCENT = 0.905  # Liberation Sans ascent per point, to place texts by their top edge


def runs_of(text):
    """Splits text into (font, piece) runs: Chinese characters in the Chinese face."""
    out = []
    for ch in text:
        face = "Chinese" if ord(ch) >= 0x2E80 else "Latin"
        if out and out[-1][0] == face:
            out[-1][1] += ch
        else:
            out.append([face, ch])
    return out


def draw_text(c, text, left_mm, top_mm, points, underline=False):
    x = left_mm * mm
    baseline = PAGE_H - top_mm * mm - ASCENT * points
    start = x
    for face, piece in runs_of(text):
        c.setFont(face, points)
        c.drawString(x, baseline, piece)
        x += pdfmetrics.stringWidth(piece, face, points)
    if underline and x > start:
        c.setLineWidth(points / 15)
        c.line(start, baseline - points * 0.15, x, baseline - points * 0.15)


def ticket(c, band_left, record):
    c.setLineWidth(0.26 * mm)
    fx, fy, fw, fh = FRAME
    c.rect((band_left + fx) * mm, PAGE_H - (MARGIN + fy + fh) * mm, fw * mm, fh * mm, stroke=1, fill=0)
    for text, left, top, points in LABELS:
        draw_text(c, text, band_left + left, MARGIN + top, points)
    for column, left, top in DATA:
        draw_text(c, record[column], band_left + left, MARGIN + top, 15, underline=True)
    px, py, pw, ph = PHOTO
    c.drawImage(record[11], (band_left + px) * mm, PAGE_H - (MARGIN + py + ph) * mm, pw * mm, ph * mm)


def render(records, out):
    c = canvas.Canvas(out, pagesize=(PAGE_W, PAGE_H))
    for i, record in enumerate(records):
        if i and i % 2 == 0:
            c.showPage()
        ticket(c, BAND_LEFT[i % 2], record)
    c.showPage()
    c.save()


def main():
    records_file, out = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with open(records_file, encoding="utf-8") as f:
        records = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        render(records, out)
        times.append(time.perf_counter() - start)
    print(f"{statistics.median(times):.2f}")


if __name__ == "__main__":
    main()
