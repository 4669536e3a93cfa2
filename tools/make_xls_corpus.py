#!/usr/bin/python3
"""Makes a corpus of .xls files for tools/xls_corpus_check.py (not for the tests):

    tools/make_xls_corpus.py OUT_FOLDER [--count 60] [--seed 1]

Random price-list-like workbooks (texts in Russian and Latin, numbers, dates, booleans, long
texts that split the string table over CONTINUE records, several sheets, an active one, the
1904 date system) written by python3-xlwt; the same workbooks through LibreOffice (Excel 97,
which also computes the formulas xlwt leaves without results) and gnumeric (Excel 97 and
Excel 95); and the few files written record by record (Excel 2.1, 3.0, 4.0, 5/95 and 97 in code
page 1251) by the fixture generator of tests/spreadsheet/data.
"""
import argparse
import datetime
import os
import random
import struct
import subprocess
import sys

import xlwt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'spreadsheet', 'data'))
import make_xls_fixtures as fx  # noqa: E402

WORDS = ['Аспирин', 'Бинт', 'Мазь', 'таблетки', 'капсулы', 'раствор', 'для', 'инъекций', 'Ёлка', 'мг', 'мл',
         '№10', '«Фарма»', 'Vitamin', 'Complex', 'forte', 'Bayer', 'KRKA', 'стерильный', 'уп.', 'шт']


LATIN = [w for w in WORDS if all(ord(c) < 128 for c in w)]


def text(rng, longer=False, latin=False):
    n = rng.randint(1, 60 if longer and rng.random() < 0.1 else 6)
    return ' '.join(rng.choice(LATIN if latin else WORDS) for _ in range(n))


def xlwt_book(rng, path, formulas=True, latin=False):
    wb = xlwt.Workbook(encoding='utf-8')
    wb.dates_1904 = rng.random() < 0.2
    date = xlwt.easyxf(num_format_str=rng.choice(['DD.MM.YYYY', 'D-MMM-YY', 'YYYY-MM-DD', 'DD.MM.YYYY HH:MM']))
    money = xlwt.easyxf(num_format_str='#,##0.00')
    sheets = rng.randint(1, 3)
    for s in range(sheets):
        sh = wb.add_sheet('Лист %d' % (s + 1) if rng.random() < 0.5 else 'Sheet%d' % (s + 1))
        rows, cols = rng.randint(5, 300), rng.randint(2, 8)
        for r in range(rows):
            kinds = []
            for c in range(cols):
                k = rng.random()
                kind = 'n'
                if k < 0.35:
                    sh.write(r, c, text(rng, True, latin))
                    kind = 's'
                elif k < 0.6:
                    sh.write(r, c, round(rng.uniform(-1000, 100000), rng.choice([0, 2, 4])),
                             money if k < 0.45 else xlwt.Style.default_style)
                elif k < 0.7:
                    sh.write(r, c, rng.randint(0, 5000))
                elif k < 0.8:
                    sh.write(r, c, datetime.date(2020, 1, 1) + datetime.timedelta(days=rng.randint(0, 3000)), date)
                elif k < 0.83:
                    sh.write(r, c, rng.random() < 0.5)
                    kind = 'b'
                elif k < 0.88 and c > 0 and formulas and kinds[-1] in 'ns':
                    # formulas whose results every office computes alike: arithmetic on numbers,
                    # text functions on texts
                    ref = '%s%d' % (chr(ord('A') + c - 1), r + 1)
                    pattern = rng.choice(['%s*2', '%s+0.5']) if kinds[-1] == 'n' else rng.choice(['LEN(%s)', '%s&"!"', 'UPPER(%s)'])
                    sh.write(r, c, xlwt.Formula(pattern % ref))
                    kind = 'f'
                else:
                    kind = '-'
                kinds.append(kind)
    if sheets > 1:
        active = rng.randrange(sheets)
        wb.set_active_sheet(active)
        for i in range(sheets):
            wb.get_sheet(i).set_selected(i == active)
    wb.save(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--count', type=int, default=60)
    ap.add_argument('--seed', type=int, default=1)
    args = ap.parse_args()
    dirs = {k: os.path.join(args.out, k) for k in ('xlwt', 'lo', 'gnumeric8', 'gnumeric7', 'hand')}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)
    # xlwt stores no formula results: its own files get none, and the workbooks with formulas go
    # through gnumeric, which computes them, before LibreOffice writes them again. gnumeric's
    # Excel 95 files get Latin text only: it writes other text as UTF-16 bytes that format cannot
    # hold (the Russian Excel 95 files are the hand-written ones, in code page 1251).
    src_dir = os.path.join(args.out, '.src')
    os.makedirs(src_dir, exist_ok=True)
    computed = []
    for i in range(args.count):
        base = 'book%03d.xls' % i
        xlwt_book(random.Random(args.seed * 1000 + i), os.path.join(dirs['xlwt'], base), formulas=False)
        for latin, exporter, d in ((False, 'excel_biff8', 'gnumeric8'), (True, 'excel_biff7', 'gnumeric7')):
            src = os.path.join(src_dir, ('latin-' if latin else '') + base)
            xlwt_book(random.Random(args.seed * 1000 + i), src, latin=latin)
            subprocess.run(['ssconvert', '--recalc', '--export-type=Gnumeric_Excel:' + exporter, src,
                            os.path.join(dirs[d], base)],
                           capture_output=True)
        computed.append(os.path.join(dirs['gnumeric8'], base))
    profile = 'file://' + os.path.join(args.out, '.profile')
    for i in range(0, len(computed), 40):
        subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to', 'xls:MS Excel 97',
                        '--outdir', dirs['lo']] + computed[i:i + 40], capture_output=True)
    # The hand-written ones are few and fixed: each version once, the 1900 and 1904 date systems.
    for v in (2, 3, 4):
        for d1904 in (False, True):
            with open(os.path.join(dirs['hand'], 'excel%d-%d.xls' % (v, 1904 if d1904 else 1900)), 'wb') as f:
                f.write(fx.biff234(v, date1904=d1904))
    with open(os.path.join(dirs['hand'], 'excel5.xls'), 'wb') as f:
        f.write(fx.handmade_biff5())
    for capitals in (False, True):
        with open(os.path.join(dirs['hand'], 'excel8-%s.xls' % ('WORKBOOK' if capitals else 'Workbook')), 'wb') as f:
            f.write(fx.handmade_biff8(capitals=capitals))


if __name__ == '__main__':
    sys.exit(main())
