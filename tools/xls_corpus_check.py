#!/usr/bin/python3
"""Compares the built-in engine's .xls reader with LibreOffice over a folder of .xls files.

    tools/xls_corpus_check.py FOLDER [--cli build/src/cli/kelbra-cli] [--show 10]

Each file is read through `kelbra-cli sheet --driver excel`, the cells of the sheet a price
import reads as the workstation shows them. LibreOffice converts the same file to .xlsx (in
batches, one office for many files), and that copy goes through the same command: LibreOffice
decides the cells (values, texts, formula results, dates by their formats, the active sheet)
and both sides are printed by the same code, so a difference is a difference in reading the
.xls. Trailing empty cells and rows are ignored, and so is one artefact of the copy: LibreOffice
keeps a formula's boolean result as the number 1 or 0 with a boolean format, which the engine
shows as a number, where the .xls holds a boolean (True/False). Formulas are recalculated by
LibreOffice, so a file whose stored results do not fit its formulas differs there. Prints how many files LibreOffice reads, how
many of those the engine reads with the same cells, and the first differences. Not run by the
tests: it needs LibreOffice and a corpus.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def normalise(text):
    lines = [line.rstrip('\t') for line in text.split('\n')]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def same(ours, theirs):
    if len(ours) != len(theirs):
        return False
    for a, b in zip(ours, theirs):
        if a == b:
            continue
        x, y = a.split('\t'), b.split('\t')
        if len(x) != len(y):
            return False
        for p, q in zip(x, y):
            if p != q and (p, q) not in (('True', '1'), ('False', '0')):
                return False
    return True


def sheet(cli, path):
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    r = subprocess.run([cli, 'sheet', '--driver', 'excel', path], capture_output=True, env=env, timeout=120)
    if r.returncode != 0:
        return None, r.stderr.decode('utf-8', 'replace').strip().replace('\n', ' ')
    return normalise(r.stdout.decode('utf-8', 'replace')), None


def convert(files, out_dir, profile):
    for i in range(0, len(files), 50):
        subprocess.run(['soffice', '-env:UserInstallation=file://' + profile, '--headless', '--convert-to',
                        'xlsx', '--outdir', out_dir] + files[i:i + 50], capture_output=True, timeout=1800)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('folder')
    ap.add_argument('--cli', default=os.path.join(os.path.dirname(__file__), '..', 'build', 'src', 'cli', 'kelbra-cli'))
    ap.add_argument('--show', type=int, default=10)
    args = ap.parse_args()
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(args.folder) for f in fs
                   if f.lower().endswith('.xls') and '/.' not in d[len(args.folder):])
    work = tempfile.mkdtemp(prefix='xls-corpus-')
    try:
        # LibreOffice names its output after the input's base name: give every file a unique one.
        staged = []
        for i, f in enumerate(files):
            s = os.path.join(work, 'in', '%05d.xls' % i)
            os.makedirs(os.path.dirname(s), exist_ok=True)
            shutil.copy(f, s)
            staged.append(s)
        out = os.path.join(work, 'out')
        convert(staged, out, os.path.join(work, 'profile'))
        office_reads = matched = 0
        ours_failed, differ = [], []
        for f, s in zip(files, staged):
            copy = os.path.join(out, os.path.basename(s)[:-4] + '.xlsx')
            if not os.path.exists(copy):
                continue
            theirs, _ = sheet(args.cli, copy)
            if theirs is None:
                continue
            office_reads += 1
            ours, error = sheet(args.cli, f)
            if ours is None:
                ours_failed.append((f, error))
            elif not same(ours, theirs):
                at = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
                differ.append((f, at + 1, ours[at] if at < len(ours) else '<end>',
                               theirs[at] if at < len(theirs) else '<end>'))
            else:
                matched += 1
        print('files: %d, read by LibreOffice: %d, read by the engine with the same cells: %d (%.1f %%)' %
              (len(files), office_reads, matched, 100.0 * matched / max(office_reads, 1)))
        print('refused by the engine: %d, read with other cells: %d' % (len(ours_failed), len(differ)))
        groups = {}
        for f, *_ in ours_failed + differ:
            groups[os.path.basename(os.path.dirname(f))] = groups.get(os.path.basename(os.path.dirname(f)), 0) + 1
        if groups:
            print('not the same, by folder: ' + ', '.join('%s %d' % g for g in sorted(groups.items())))
        for f, error in ours_failed[:args.show]:
            print('  refused %s: %s' % (f, error))
        for f, line, a, b in differ[:args.show]:
            print('  differs %s, line %d:\n    engine:      %r\n    LibreOffice: %r' % (f, line, a[:200], b[:200]))
        return 0 if matched == office_reads else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
