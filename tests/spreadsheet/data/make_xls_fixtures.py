#!/usr/bin/python3
"""Makes the .xls fixtures of this folder and xls_fixtures.json, what python3-xlrd reads from
each of them. Run from anywhere: /usr/bin/python3 make_xls_fixtures.py [--expected-only]
(--expected-only: only xls_fixtures.json again, from the fixtures as they are).

Office-made workbooks come from a flat ODF source through LibreOffice (its Excel 97 filter;
it writes no Excel 95 any more) and gnumeric's ssconvert (its BIFF8 and BIFF7 exporters), and
from python3-xlwt. No
tool here writes Excel 2.1-4.0 files, nor an Excel 97 stream with every record kind and split
this reader must meet, so those are written record by record below. The results are committed;
the tests need none of these tools.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import xlrd
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def rec(rtype, body):
    return struct.pack('<HH', rtype, len(body)) + body


# ---------------------------------------------------------------------------------------------
# A compound file (version 3, 512-byte sectors) holding streams of 4096 bytes or more.
FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


def compound_file(streams):
    ss = 512
    streams = sorted(streams, key=lambda s: (len(s[0]), s[0].upper()))
    for _, data in streams:
        assert len(data) >= 4096, 'short streams belong in the mini stream, not written here'
    data_secs = [(len(d) + ss - 1) // ss for _, d in streams]
    dir_secs = ((1 + len(streams)) * 128 + ss - 1) // ss
    n_fat = 1
    while n_fat + dir_secs + sum(data_secs) > n_fat * (ss // 4):
        n_fat += 1
    assert n_fat <= 109
    fat = [FATSECT] * n_fat
    dir_start = len(fat)
    fat += list(range(dir_start + 1, dir_start + dir_secs)) + [END]
    starts = []
    for n in data_secs:
        starts.append(len(fat))
        fat += list(range(len(fat) + 1, len(fat) + n)) + [END]
    fat += [FREE] * (n_fat * (ss // 4) - len(fat))

    def entry(name, etype, child, right, start, size):
        n = name.encode('utf-16-le')
        return (n + b'\0' * (64 - len(n)) + struct.pack('<HBB', len(n) + 2, etype, 1) +
                struct.pack('<III', FREE, right, child) + b'\0' * 36 + struct.pack('<II', start, size) +
                b'\0' * 4)

    dirs = entry('Root Entry', 5, 1 if streams else FREE, FREE, END, 0)
    for i, (name, data) in enumerate(streams):
        dirs += entry(name, 2, FREE, i + 2 if i + 1 < len(streams) else FREE, starts[i], len(data))
    dirs += b'\0' * (dir_secs * ss - len(dirs))
    header = (bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16 +
              struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6 +
              struct.pack('<IIIIIIIII', 0, n_fat, dir_start, 0, 4096, END, 0, END, 0) +
              b''.join(struct.pack('<I', i) for i in range(n_fat)) + struct.pack('<I', FREE) * (109 - n_fat))
    assert len(header) == 512
    body = b''.join(struct.pack('<I', x) for x in fat) + dirs
    for _, data in streams:
        body += data + b'\0' * (-len(data) % ss)
    return header + body


# ---------------------------------------------------------------------------------------------
# An Excel 97 (BIFF8) stream written record by record.
def u16str(text, lenlen=2):
    """XLUnicodeString: compressed when every character fits in a byte."""
    try:
        raw, flags = text.encode('latin-1'), 0
    except UnicodeEncodeError:
        raw, flags = text.encode('utf-16-le'), 1
    return struct.pack('<B' if lenlen == 1 else '<H', len(text)) + bytes([flags]) + raw


def bof8(kind):
    return rec(0x0809, struct.pack('<HHHHII', 0x0600, kind, 0x0DBB, 0x07CC, 0, 0x06))


def font8():
    return rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 1, 0) + u16str('Arial', 1))


def xf8(fmt, style=False):
    return rec(0x00E0, struct.pack('<HHH', 0, fmt, 0xFFF5 if style else 0x0001) + b'\0' * 14)


def sst_records(strings, piece=180):
    """SST split into CONTINUE records of at most `piece` bytes, anywhere Excel may split:
    inside the characters (the part after the split repeats the flags byte, and may change
    width), inside formatting runs and phonetic data, between strings. Each string is
    (text, runs, phonetic bytes)."""
    parts = [bytearray(struct.pack('<II', len(strings), len(strings)))]

    def room():
        return piece - len(parts[-1])

    def raw(b):
        for byte in b:
            if room() == 0:
                parts.append(bytearray())
            parts[-1].append(byte)

    for text, runs, ext in strings:
        header = struct.pack('<H', len(text))
        wide = any(ord(c) > 0xFF for c in text)
        flags = (1 if wide else 0) | (8 if runs else 0) | (4 if ext else 0)
        header += bytes([flags])
        if runs:
            header += struct.pack('<H', runs)
        if ext:
            header += struct.pack('<I', len(ext))
        if room() < len(header) + 1:  # a string's header is never split
            parts.append(bytearray())
        parts[-1] += header
        i = 0
        while i < len(text):
            if room() < (2 if wide else 1):
                rest = text[i:]
                wide = any(ord(c) > 0xFF for c in rest)  # the part after a split chooses again
                parts.append(bytearray([1 if wide else 0]))
            step = 2 if wide else 1
            n = min(len(text) - i, room() // step)
            parts[-1] += text[i:i + n].encode('utf-16-le' if wide else 'latin-1')
            i += n
        for k in range(runs):  # a formatting run is never split
            if room() < 4:
                parts.append(bytearray())
            parts[-1] += struct.pack('<HH', k, 0)
        raw(ext)
    out = rec(0x00FC, bytes(parts[0]))
    for p in parts[1:]:
        out += rec(0x003C, bytes(p))
    return out


def biff8_workbook(sheets, active=0, date1904=False, filepass=None, strings=None):
    """sheets: (name, kind, records) with kind 0 worksheet, 2 chart; `strings` the SST."""
    g = bof8(0x0005)
    if filepass:
        g += rec(0x002F, filepass)
    g += rec(0x0042, struct.pack('<H', 1200))
    g += rec(0x003D, struct.pack('<HHHHHHHHH', 0, 0, 12000, 8000, 0x38, active, 0, 1, 600))
    g += rec(0x0022, struct.pack('<H', 1 if date1904 else 0))
    g += b''.join(font8() for _ in range(5))
    g += rec(0x041E, struct.pack('<H', 164) + u16str('DD.MM.YYYY'))
    g += rec(0x041E, struct.pack('<H', 165) + u16str('# ##0,00" руб."'))
    g += b''.join(xf8(0, True) for _ in range(16))
    # 16 General, 17 built-in date (14), 18 custom date (164), 19 "0.00", 20 time (20), 21 money
    g += xf8(0) + xf8(14) + xf8(164) + xf8(2) + xf8(20) + xf8(165)
    bounds = []
    for name, kind, _ in sheets:
        bounds.append(len(g))
        g += rec(0x0085, struct.pack('<IBB', 0, 0, kind) + u16str(name, 1))
    if strings:
        g += sst_records(strings)
    g += rec(0x000A, b'')
    stream = bytearray(g)
    for (name, kind, records), at in zip(sheets, bounds):
        struct.pack_into('<I', stream, at + 4, len(stream))
        stream += bof8(0x0010 if kind == 0 else 0x0020) + records + rec(0x000A, b'')
    return bytes(stream)


def cell(rtype, row, col, xf, body):
    return rec(rtype, struct.pack('<HHH', row, col, xf) + body)


def number(row, col, v, xf=16):
    return cell(0x0203, row, col, xf, struct.pack('<d', v))


def rk_int(v, x100=False):
    return ((v << 2) | 2 | (1 if x100 else 0)) & 0xFFFFFFFF


def rk_double(v):
    return struct.unpack('<Q', struct.pack('<d', v))[0] >> 32 & 0xFFFFFFFC


def formula8(row, col, result, xf=16, tokens=b'\x1e\x01\x00'):
    return cell(0x0006, row, col, xf, result + struct.pack('<HIH', 0, 0, len(tokens)) + tokens)


def num_result(v):
    return struct.pack('<d', v)


def other_result(kind, value=0):
    return struct.pack('<BBBBHH', kind, 0, value, 0, 0, 0xFFFF)


def handmade_biff8(capitals=True, filepass=None):
    """Every cell record kind of Excel 97, a chart sheet between two worksheets (the second one
    active), a chart inside a worksheet (a BOF-EOF substream of its own), the string table and
    a formula's text split by CONTINUE, and the stream named in capitals."""
    long_text = 'Длинный текст ' * 30 + 'and the rest in plain latin letters only, ' * 5
    strings = [
        ('Наименование', 0, b''),
        ('Цена', 0, b''),
        ('Жирный и курсив', 3, b''),           # formatting runs follow the characters
        ('東京 (とうきょう)', 0, b'\x01\x00\x02\x00' * 6),  # phonetic data follows
        (long_text, 2, b'\x00' * 20),
    ] + [('Препарат %d таблетки' % i, 0, b'') for i in range(60)]
    cells = (
        rec(0x0200, struct.pack('<IIHHH', 0, 65536, 0, 256, 0)) +  # DIMENSIONS: the whole grid
        # selected in its window, while WINDOW1 names the third sheet: WINDOW1 decides
        rec(0x023E, struct.pack('<HHHHH', 0x06B6, 0, 0, 0x40, 0) + b'\0' * 8) +
        cell(0x00FD, 0, 0, 16, struct.pack('<I', 0)) + cell(0x00FD, 0, 1, 16, struct.pack('<I', 1)) +
        cell(0x00FD, 0, 2, 16, struct.pack('<I', 2)) + cell(0x00FD, 0, 3, 16, struct.pack('<I', 3)) +
        cell(0x00FD, 1, 0, 16, struct.pack('<I', 4)) +
        number(1, 1, 125.5) + number(1, 2, 45731, 18) + number(1, 3, 45731.6041666667, 17) +
        cell(0x027E, 2, 0, 16, struct.pack('<I', rk_int(-17))) +
        cell(0x027E, 2, 1, 19, struct.pack('<I', rk_int(1234, True))) +
        cell(0x027E, 2, 2, 16, struct.pack('<I', rk_double(0.5))) +
        cell(0x027E, 2, 3, 20, struct.pack('<I', rk_double(0.75))) +
        rec(0x00BD, struct.pack('<HH', 3, 1) + struct.pack('<HI', 16, rk_int(7)) +
            struct.pack('<HI', 21, rk_int(250000, True)) + struct.pack('<HI', 18, rk_int(1)) + struct.pack('<H', 3)) +
        rec(0x00BE, struct.pack('<HH', 4, 0) + struct.pack('<HHH', 16, 16, 16) + struct.pack('<H', 2)) +
        rec(0x0201, struct.pack('<HHH', 4, 5, 16)) +
        cell(0x0204, 5, 0, 16, u16str('Этикетка LABEL')) +
        cell(0x0204, 5, 1, 16, u16str('plain label')) +
        cell(0x00D6, 5, 2, 16, u16str('Rich RSTRING') + struct.pack('<H', 1) + struct.pack('<HH', 0, 1)) +
        cell(0x0205, 6, 0, 16, b'\x01\x00') + cell(0x0205, 6, 1, 16, b'\x00\x00') +
        cell(0x0205, 6, 2, 16, b'\x07\x01') + cell(0x0205, 6, 3, 16, b'\x2a\x01') +
        formula8(7, 0, num_result(42.25)) +
        formula8(7, 1, other_result(0)) +
        # the text result runs on into a CONTINUE record that repeats the flags byte, wide now
        rec(0x0207, struct.pack('<HB', 9, 0) + b'Total: ') + rec(0x003C, b'\x01' + 'Да'.encode('utf-16-le')) +
        formula8(7, 2, other_result(1, 1)) + formula8(7, 3, other_result(2, 0x07)) +
        formula8(7, 4, other_result(3)) + formula8(7, 5, other_result(2, 0x1D)) +
        formula8(8, 0, num_result(45000), 17) +
        # a chart inside the sheet: its records are no cells of the sheet
        bof8(0x0020) + rec(0x1002, b'\0' * 16) + number(0, 0, 999) + rec(0x000A, b'') +
        b''.join(cell(0x00FD, 9 + i, 0, 16, struct.pack('<I', 5 + i)) for i in range(60)) +
        number(65535, 255, 1)
    )
    chart = rec(0x1002, b'\0' * 16)
    second = (cell(0x00FD, 0, 0, 16, struct.pack('<I', 5)) + number(0, 1, 2) +
              rec(0x023E, struct.pack('<HHHHH', 0x00B6, 0, 0, 0x40, 0) + b'\0' * 8))
    stream = biff8_workbook([('Данные', 0, cells), ('Диаграмма', 2, chart), ('Второй', 0, second)],
                            active=2, strings=strings, filepass=filepass)
    stream += b'\0' * max(0, 4096 - len(stream))
    return compound_file([('WORKBOOK' if capitals else 'Workbook', stream)])


def handmade_biff5():
    """Excel 5/95: 8-bit text in the code page (1251), formulas of each result kind."""
    def b8(text, lenlen):
        raw = text.encode('cp1251')
        return struct.pack('<B' if lenlen == 1 else '<H', len(raw)) + raw

    g = rec(0x0809, struct.pack('<HHHH', 0x0500, 0x0005, 0x0DBB, 0x07CC))
    g += rec(0x0042, struct.pack('<H', 1251))
    g += rec(0x003D, struct.pack('<HHHHHHHHH', 0, 0, 12000, 8000, 0x38, 0, 0, 1, 600))
    g += rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0xCC, 0) + b8('Arial', 1))
    g += rec(0x041E, struct.pack('<H', 164) + b8('DD.MM.YYYY', 1))
    g += b''.join(rec(0x00E0, struct.pack('<HHH', 0, 0, 0xFFF5) + b'\0' * 10) for _ in range(16))
    g += rec(0x00E0, struct.pack('<HHH', 0, 0, 1) + b'\0' * 10) + rec(0x00E0, struct.pack('<HHH', 0, 164, 1) + b'\0' * 10)
    bound = len(g)
    g += rec(0x0085, struct.pack('<IBB', 0, 0, 0) + b8('Прайс-лист', 1)) + rec(0x000A, b'')
    stream = bytearray(g)
    struct.pack_into('<I', stream, bound + 4, len(stream))

    def label(row, col, text):
        return cell(0x0204, row, col, 16, b8(text, 2))

    def formula5(row, col, result, tokens):
        return cell(0x0006, row, col, 16, result + struct.pack('<HIH', 0, 0, len(tokens)) + tokens)

    stream += rec(0x0809, struct.pack('<HHHH', 0x0500, 0x0010, 0x0DBB, 0x07CC))
    stream += label(0, 0, 'Товар') + label(0, 1, 'Цена') + label(0, 2, 'Срок')
    stream += label(1, 0, 'Мазь «Звёздочка» №1') + number(1, 1, 99.9) + number(1, 2, 45000, 17)
    stream += cell(0x00D6, 2, 0, 16, b8('Шрифтовой текст', 2) + bytes([1]) + bytes([0, 0]))
    stream += cell(0x027E, 2, 1, 16, struct.pack('<I', rk_int(12345, True)))
    stream += formula5(3, 0, num_result(3.5), b'\x1e\x01\x00')
    stream += formula5(3, 1, other_result(0), b'\x17' + b8('Итог', 1)) + rec(0x0207, b8('Итог', 2))
    stream += formula5(3, 2, other_result(1, 0), b'\x1e\x01\x00') + formula5(3, 3, other_result(2, 0x0F), b'\x1e\x01\x00')
    stream += cell(0x0205, 4, 0, 16, b'\x01\x00')
    stream += rec(0x000A, b'')
    stream += b'\0' * max(0, 4096 - len(stream))
    return compound_file([('Book', bytes(stream))])


# ---------------------------------------------------------------------------------------------
# Excel 2.1, 3.0 and 4.0: a bare record stream, one sheet; 8-bit text in the code page.
FORMATS_234 = ['General', '0', '0.00', '#,##0.00', 'DD.MM.YYYY', 'h:mm']


def biff234(version, date1904=False, codepage=1251):
    enc = 'cp%d' % codepage

    def b8(text, lenlen):
        raw = text.encode(enc)
        return struct.pack('<B' if lenlen == 1 else '<H', len(raw)) + raw

    v2 = version == 2
    bof = {2: 0x0009, 3: 0x0209, 4: 0x0409}[version]
    out = rec(bof, struct.pack('<HH', {2: 0x0200, 3: 0x0300, 4: 0x0400}[version], 0x0010) + (b'' if v2 else b'\0\0'))
    out += rec(0x0042, struct.pack('<H', codepage))
    out += rec(0x0022, struct.pack('<H', 1 if date1904 else 0))
    for f in FORMATS_234:
        out += rec(0x041E, b'\0\0' + b8(f, 1)) if version == 4 else rec(0x001E, b8(f, 1))
    if v2:
        out += rec(0x0031, struct.pack('<HH', 200, 0) + b8('Arial', 1))
        out += b''.join(rec(0x0043, bytes([0, 0, i, 0])) for i in range(len(FORMATS_234)))
    else:
        out += rec(0x0231 if version == 3 else 0x0231, struct.pack('<HH', 200, 0) + b8('Arial', 1))
        xf = 0x0243 if version == 3 else 0x0443
        out += b''.join(rec(xf, bytes([0, i]) + b'\0' * (10 if version == 3 else 10)) for i in range(len(FORMATS_234)))
    out += rec(0x0000 if v2 else 0x0200, struct.pack('<HHHH', 0, 8, 0, 5) + (b'' if v2 else b'\0\0'))

    def c(rtype2, rtype, row, col, fmt, body):
        if v2:
            return rec(rtype2, struct.pack('<HH', row, col) + bytes([fmt, fmt, 0]) + body)
        return rec(rtype, struct.pack('<HHH', row, col, fmt) + body)

    def formula(row, col, fmt, result, tokens):
        if v2:
            return c(0x0006, 0, row, col, fmt, result + bytes([0, len(tokens)]) + tokens)
        return c(0, 0x0206 if version == 3 else 0x0406, row, col, fmt, result + struct.pack('<HH', 0, len(tokens)) + tokens)

    def string(text):
        return rec(0x0007, b8(text, 1)) if v2 else rec(0x0207, b8(text, 2))

    def label(row, col, text):
        return c(0x0004, 0x0204, row, col, 0, b8(text, 1 if v2 else 2))

    def ptg_str(text):
        return b'\x17' + b8(text, 1)

    out += label(0, 0, 'Наименование') + label(0, 1, 'Цена') + label(0, 2, 'Дата')
    out += label(1, 0, 'Анальгин №10 «Фарма»')
    out += c(0x0003, 0x0203, 1, 1, 2, struct.pack('<d', 12.5))
    out += c(0x0003, 0x0203, 1, 2, 4, struct.pack('<d', 40000))
    if v2:
        out += c(0x0002, 0, 2, 1, 1, struct.pack('<H', 777))
    else:
        out += c(0, 0x027E, 2, 1, 1, struct.pack('<I', rk_int(777)))
    out += c(0x0003, 0x0203, 2, 2, 5, struct.pack('<d', 0.5))
    out += label(2, 0, 'Ёмкость')
    out += c(0x0005, 0x0205, 3, 0, 0, b'\x01\x00') + c(0x0005, 0x0205, 3, 1, 0, b'\x24\x01')
    out += formula(4, 0, 0, num_result(42), b'\x1e\x02\x00\x1e\x15\x00\x05')
    out += formula(4, 1, 0, other_result(0), ptg_str('При') + ptg_str('вет') + b'\x08') + string('Привет')
    out += formula(4, 2, 0, other_result(1, 1), b'\x1e\x01\x00\x1e\x02\x00\x09')
    out += formula(4, 3, 0, other_result(2, 0x07), b'\x1e\x01\x00\x1e\x00\x00\x06')
    out += formula(4, 4, 0, other_result(0), ptg_str('')) + string('')
    out += label(7, 4, 'конец')
    out += rec(0x000A, b'')
    return out


def biff4_workbook():
    """Excel 4.0's workbook: globals naming the sheets, then the sheets one after the other."""
    sheet = biff234(4)
    second = biff234(4, codepage=1251).replace('конец'.encode('cp1251'), 'финал'.encode('cp1251'))
    names = ['Первый', 'Второй']
    g = rec(0x0409, struct.pack('<HHH', 0x0400, 0x0100, 0)) + rec(0x0042, struct.pack('<H', 1251))
    for n in names:
        raw = n.encode('cp1251')
        g += rec(0x008F, bytes([len(raw)]) + raw)
    g += rec(0x000A, b'')
    return g + sheet + second


# ---------------------------------------------------------------------------------------------
# Office-made workbooks from one flat ODF source.
def fods_source():
    rows = []

    def cell(value):
        if value is None:
            return '<table:table-cell/>'
        if isinstance(value, tuple):
            return value[0]
        if isinstance(value, bool):
            return ('<table:table-cell office:value-type="boolean" office:boolean-value="%s"/>' %
                    ('true' if value else 'false'))
        if isinstance(value, (int, float)):
            return '<table:table-cell office:value-type="float" office:value="%r"/>' % value
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % (
            value.replace('&', '&amp;').replace('<', '&lt;'))

    def date(iso, style='date'):
        return ('<table:table-cell table:style-name="%s" office:value-type="date" office:date-value="%s"/>' %
                (style, iso),)

    def f(formula, vtype, value):
        attr = {'float': 'office:value="%s"' % value, 'string': 'office:string-value="%s"' % value,
                'boolean': 'office:boolean-value="%s"' % value}.get(vtype, '')
        vt = 'office:value-type="%s"' % vtype if vtype != 'error' else ''
        text = '<text:p>%s</text:p>' % value if vtype in ('error', 'string') else ''
        return ('<table:table-cell table:formula="of:%s" %s %s>%s</table:table-cell>' %
                (formula.replace('&', '&amp;').replace('"', '&quot;'), vt, attr, text),)

    rows.append(['Наименование', 'Цена', 'Годен до', 'Кол-во', 'Сумма', 'Примечание'])
    rows.append(['Аспирин 500 мг №20', 125.5, date('2025-03-15'), 10, f('[.B2]*[.D2]', 'float', 1255),
                 f('[.A2]&" (шт)"', 'string', 'Аспирин 500 мг №20 (шт)')])
    rows.append(['Бинт "стерильный" 7×14', 0.123456, date('2025-03-15T14:30:00', 'datetime'), -3,
                 f('[.B3]>100', 'boolean', 'false'), f('""', 'string', '')])
    rows.append(['Ёлочная игрушка', 1e20, date('1900-02-28'), 0, f('1/0', 'error', '#DIV/0!'),
                 f('NA()', 'error', '#N/A')])
    rows.append([True, False, date('1899-12-30T08:05:00', 'time'), 1234567.891, None, 'Ж' * 3000])
    for i in range(150):
        rows.append(['Препарат %d таблетки покрытые оболочкой %d мг' % (i, i % 50 * 10), i * 1.25,
                     None, i, None, 'Производитель «%s»' % ('АБВГДЕЖЗИК'[i % 10] * (i % 7 + 1))])
    body = ''.join('<table:table-row>%s</table:table-row>' % ''.join(cell(v) for v in r) for r in rows)
    second = ('<table:table-row><table:table-cell office:value-type="string"><text:p>Склад</text:p>'
              '</table:table-cell><table:table-cell office:value-type="float" office:value="5"/></table:table-row>')
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
            'xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" '
            'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:settings><config:config-item-set config:name="ooo:view-settings">'
            '<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>'
            '<config:config-item config:name="ActiveTable" config:type="string">Склад</config:config-item>'
            '</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set>'
            '</office:settings>'
            '<office:automatic-styles>'
            '<number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text>'
            '<number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/>'
            '</number:date-style>'
            '<number:date-style style:name="N2"><number:day number:style="long"/><number:text>.</number:text>'
            '<number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/>'
            '<number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>'
            '<number:minutes number:style="long"/></number:date-style>'
            '<number:time-style style:name="N3"><number:hours number:style="long"/><number:text>:</number:text>'
            '<number:minutes number:style="long"/></number:time-style>'
            '<style:style style:name="date" style:family="table-cell" style:data-style-name="N1"/>'
            '<style:style style:name="datetime" style:family="table-cell" style:data-style-name="N2"/>'
            '<style:style style:name="time" style:family="table-cell" style:data-style-name="N3"/>'
            '</office:automatic-styles><office:body><office:spreadsheet>'
            '<table:table table:name="Прайс">' + body + '</table:table>'
            '<table:table table:name="Склад">' + second + '</table:table>'
            '</office:spreadsheet></office:body></office:document>')


def soffice_convert(src, filt, out_name, work):
    out_dir = os.path.join(work, 'out-' + out_name)
    os.makedirs(out_dir, exist_ok=True)
    profile = 'file://' + os.path.join(work, 'profile')
    subprocess.run(['soffice', '-env:UserInstallation=' + profile, '--headless', '--convert-to',
                    'xls:' + filt, '--outdir', out_dir, src], check=True, capture_output=True)
    made = os.path.join(out_dir, os.path.splitext(os.path.basename(src))[0] + '.xls')
    shutil.copy(made, os.path.join(HERE, out_name))


def xlwt_workbook(path):
    """xlwt: the 1904 date system, dates, a long string table, the second sheet active."""
    wb = xlwt.Workbook(encoding='utf-8')
    wb.dates_1904 = True
    date = xlwt.easyxf(num_format_str='DD.MM.YYYY')
    a = wb.add_sheet('Список')
    b = wb.add_sheet('Активный')
    import datetime
    a.write(0, 0, 'Дата')
    a.write(0, 1, datetime.date(2025, 3, 15), date)
    a.write(1, 0, 'Число')
    a.write(1, 1, 3.5)
    for i in range(300):
        a.write(2 + i, 0, 'Строка таблицы строк номер %d — Ёж' % i)
        a.write(2 + i, 1, i)
    b.write(0, 0, 'Здесь')
    b.write(3, 2, -1.5)
    wb.set_active_sheet(1)
    b.set_selected(True)
    a.set_selected(False)
    wb.save(path)


# ---------------------------------------------------------------------------------------------
def xlrd_cells(path):
    # gnumeric's Excel 95 exporter claims code page 1200 (UTF-16, which that format cannot hold)
    # and writes the low byte of each character: Latin-1, as this reader takes that claim.
    book = xlrd.open_workbook(path, ragged_rows=True,
                              encoding_override='latin-1' if 'biff7' in path else None)
    sheets = []
    for sh in book.sheets():
        cells = []
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                t, v = sh.cell_type(r, c), sh.cell_value(r, c)
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                kind = {xlrd.XL_CELL_TEXT: 's', xlrd.XL_CELL_NUMBER: 'n', xlrd.XL_CELL_DATE: 'd',
                        xlrd.XL_CELL_BOOLEAN: 'b', xlrd.XL_CELL_ERROR: 'e'}[t]
                if kind == 'e':
                    v = xlrd.error_text_from_code[v]
                if kind == 's' and 'biff7' in path:
                    v = v.split('\0')[0]  # LibreOffice ends a text at a zero byte; xlrd keeps it
                cells.append([r + 1, c + 1, kind, v])
        sheets.append({'name': sh.name, 'cells': cells})
    return {'date1904': bool(book.datemode), 'sheets': sheets}


def main():
    if sys.argv[1:] != ['--expected-only']:
        make_fixtures()
    write_expected()


def make_fixtures():
    work = tempfile.mkdtemp(prefix='xls-fixtures-')
    try:
        src = os.path.join(work, 'source.fods')
        with open(src, 'w', encoding='utf-8') as f:
            f.write(fods_source())
        soffice_convert(src, 'MS Excel 97', 'lo-biff8.xls', work)
        for exporter, name in (('Gnumeric_Excel:excel_biff8', 'gnumeric-biff8.xls'),
                               ('Gnumeric_Excel:excel_biff7', 'gnumeric-biff7.xls')):
            subprocess.run(['ssconvert', '--export-type=' + exporter, os.path.join(HERE, 'lo-biff8.xls'),
                            os.path.join(HERE, name)], check=True, capture_output=True)
        xlwt_workbook(os.path.join(HERE, 'xlwt-1904.xls'))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(HERE, 'handmade-biff8.xls'), 'wb') as f:
        f.write(handmade_biff8())
    with open(os.path.join(HERE, 'handmade-biff5.xls'), 'wb') as f:
        f.write(handmade_biff5())
    for v in (2, 3, 4):
        with open(os.path.join(HERE, 'excel%d.xls' % v), 'wb') as f:
            f.write(biff234(v, date1904=(v == 3)))
    with open(os.path.join(HERE, 'excel4-workbook.xls'), 'wb') as f:
        f.write(biff4_workbook())
    # A FILEPASS record (RC4, Excel 97) before anything else: the stream beyond it is not
    # readable without the decryptor.
    filepass = struct.pack('<HHH', 1, 1, 1) + bytes(range(16)) + bytes(range(16, 32)) + bytes(range(32, 48))
    with open(os.path.join(HERE, 'encrypted.xls'), 'wb') as f:
        f.write(handmade_biff8(capitals=False, filepass=filepass))


def write_expected():
    expected = {}
    for name in sorted(os.listdir(HERE)):
        if name.endswith('.xls') and name not in ('encrypted.xls', 'excel4-workbook.xls'):
            expected[name] = xlrd_cells(os.path.join(HERE, name))
    # One cell a line: [row, column, kind, value] counted from 1; kinds s, n, d (a number with a
    # date format), b, e.
    with open(os.path.join(HERE, 'xls_fixtures.json'), 'w', encoding='utf-8') as f:
        files = []
        for name, book in expected.items():
            sheets = []
            for sh in book['sheets']:
                cells = ',\n'.join(json.dumps(c, ensure_ascii=False) for c in sh['cells'])
                sheets.append('{"name": %s, "cells": [\n%s]}' % (json.dumps(sh['name'], ensure_ascii=False), cells))
            files.append('%s: {"date1904": %s, "sheets": [\n%s]}' % (
                json.dumps(name), json.dumps(book['date1904']), ',\n'.join(sheets)))
        f.write('{\n' + ',\n'.join(files) + '\n}\n')


if __name__ == '__main__':
    sys.exit(main())
