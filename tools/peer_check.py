#!/usr/bin/python3
"""Interop checks of dbftool against independent DBF programs.

    /usr/bin/python3 peer_check.py DBFTOOL GROUP

GROUP is one of
  fixtures        every table of $WARELOOM_PEER_FIXTURES dumps with the values
                  that python3-dbfread reads from it in the code page the
                  table declares (and the *_record_N.yml listings give);
                  versions the engine does not open are refused with 1001
  peer_written    tables written here by python3-dbf (dBASE III and FoxPro 2
                  with memos, Visual FoxPro with I, B, Y, T and M; dBASE III
                  in code pages 1251 and 852) and by ogr2ogr (a .cpg naming
                  CP850) dump with the values written
  engine_written  tables written by `dbftool create` and `append` (every kind
                  and field type, one- and multi-block memos, several code
                  pages) read back right by python3-dbfread, python3-dbf,
                  dbfdump and ogrinfo, the code page found without being named

Exit 0 when every check passed, 1 with the failures listed, 77 (skipped) when
the fixture folder is absent.
"""
import base64
import datetime
import decimal
import glob
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

import dbf
import dbfread
import yaml

DBFTOOL = sys.argv[1]
GROUP = sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def tool(*args, stdin=None):
    return subprocess.run([DBFTOOL, *args], input=stdin, capture_output=True)


def dump(path, *options):
    """(exit status, records, standard error) of `dbftool dump`."""
    r = tool('dump', path, *options)
    records = [json.loads(line, parse_float=decimal.Decimal)
               for line in r.stdout.decode('utf-8').splitlines()]
    return r.returncode, records, r.stderr.decode('utf-8', 'replace')


# Python's codec of each code page that `dbftool info` names; None where
# Python has none (Mazovia).
def python_codec(page):
    if page == 65001:
        return 'utf-8'
    if page == 28591:
        return 'latin-1'
    if page == 28605:
        return 'iso8859_15'
    if 28591 < page < 28600:
        return 'iso8859_%d' % (page - 28590)
    if page == 620:
        return None
    return 'cp%d' % page


def declared_page(path):
    """The code page `dbftool info` reads the table in."""
    r = tool('info', path)
    for line in r.stdout.decode('utf-8', 'replace').splitlines():
        if line.startswith('code page: '):
            return int(line.split()[2])
    return 437


def same(ours, theirs):
    """Whether a dumped value is the value a peer read."""
    if theirs is None:
        return ours is None or ours is False or ours == ''
    if isinstance(theirs, bool):
        return ours is theirs
    if isinstance(theirs, (int, float, decimal.Decimal)):
        if ours is None or isinstance(ours, (bool, str)):
            return False
        if isinstance(theirs, decimal.Decimal):
            return decimal.Decimal(ours) == theirs
        return math.isclose(float(ours), float(theirs), rel_tol=1e-12, abs_tol=1e-9)
    if isinstance(theirs, datetime.datetime):
        if not isinstance(ours, str):
            return False
        return abs(datetime.datetime.fromisoformat(ours) - theirs) < datetime.timedelta(
            milliseconds=1)
    if isinstance(theirs, datetime.date):
        return ours == theirs.isoformat()
    if isinstance(theirs, (bytes, bytearray)):
        return isinstance(ours, str) and base64.b64decode(ours) == bytes(theirs)
    if isinstance(theirs, str):
        return ours == theirs
    return False


def compare_records(label, ours, theirs, names):
    check(len(ours) == len(theirs),
          '%s: %d records dumped, the peer read %d' % (label, len(ours), len(theirs)))
    for i, (o, t) in enumerate(zip(ours, theirs)):
        for name in names:
            if not same(o.get(name), t[name]):
                check(False, '%s record %d field %s: dumped %r, the peer read %r'
                      % (label, o.get('_recno'), name, o.get(name), t[name]))


# ---------------------------------------------------------------- fixtures

REFUSED_VERSIONS = {0x02, 0x31, 0x32, 0x8C}


def yaml_records(table):
    stem = table[:-4]
    for listing in sorted(glob.glob(stem + '_record_*.yml')):
        number = int(listing.rsplit('_', 1)[1][:-4])
        with open(listing) as f:
            yield number, yaml.safe_load(f)


def dump_keys(names):
    """The keys of the dump for fields of these names, in order: a name that
    an earlier field has (without regard to case) gets _2, _3, ... after it,
    the first that no field is named."""
    uppers = [n.upper() for n in names]
    taken, keys = [], []
    for name in names:
        key = name
        if key.upper() in taken:
            n = 2
            while ('%s_%d' % (name, n)).upper() in taken + uppers:
                n += 1
            key = '%s_%d' % (name, n)
        taken.append(key.upper())
        keys.append(key)
    return keys


def trim_dbase4_memos(peer, ours, theirs):
    """dbfread reads a dBASE IV memo as the block's length field in data
    bytes, though that length counts the 8-byte block header too, and so adds
    what follows the memo in its block. Its memos are cut back to the length
    the block header gives when the dump is exactly that prefix."""
    memo_names = [k for f, k in zip(peer.fields, dump_keys([f.name for f in peer.fields]))
                  if f.type == 'M']
    for o, t in zip(ours, theirs):
        for name in memo_names:
            a, b = o.get(name), t[name]
            if isinstance(a, str) and isinstance(b, str) and b.startswith(a) and len(b) - len(a) <= 8:
                t[name] = a


def check_fixtures():
    folder = os.environ.get('WARELOOM_PEER_FIXTURES', '')
    if not os.path.isdir(folder):
        print('skipped: no peer fixture folder at %r' % folder)
        sys.exit(77)
    tables = sorted(p for p in glob.glob(os.path.join(folder, '**', '*'), recursive=True)
                    if p.lower().endswith('.dbf'))
    check(len(tables) > 20, 'only %d fixture tables found' % len(tables))
    for path in tables:
        label = os.path.relpath(path, folder)
        with open(path, 'rb') as f:
            version = f.read(1)[0]
        page = declared_page(path) if version not in REFUSED_VERSIONS else 437
        encoding = python_codec(page)
        # A page that Python cannot decode (Mazovia): the bytes are compared
        # as code page 437 on both sides; wl_tools_test checks its letters.
        status, ours, err = dump(path, '--all', *(() if encoding else ('--codepage', '437')))
        encoding = encoding or 'cp437'
        if version in REFUSED_VERSIONS:
            check(status == 1 and '1001' in err and not ours,
                  '%s (version 0x%02X): not refused with 1001: %d %s' % (label, version, status, err))
            continue
        with open(path, 'rb') as f:
            data = f.read()
        header_length = int.from_bytes(data[8:10], 'little')
        record_length = int.from_bytes(data[10:12], 'little')
        if header_length <= 33 + (263 if version == 0x30 else 0):
            # No field descriptors at all: the engine refuses such a table.
            check(status == 1 and 'Error 203,' in err,
                  '%s: a table without fields is not refused with 203: %s' % (label, err))
            continue
        # Records as (name, value) pairs in field order, so that two fields of
        # one name both count; keyed here as the dump keys them.
        peer = dbfread.DBF(path, encoding=encoding, ignore_missing_memofile=True, recfactory=None)
        keys = dump_keys([f.name for f in peer.fields])
        memo_missing = peer.memofilename is None and any(
            f.type in 'MGBP' and not (version == 0x30 and f.type == 'B') for f in peer.fields)
        if memo_missing:
            check(status == 1 and 'Error 2,' in err,
                  '%s: a missing memo file is not reported: %d %s' % (label, status, err))
        else:
            check(status == 0, '%s: dump failed (%d): %s' % (label, status, err))
        names = [k for f, k in zip(peer.fields, keys) if f.type not in '0']
        # dbfread shows only records whose deletion byte is a blank or '*';
        # the engine reads every other byte as "not deleted".
        marks = [data[header_length + (r['_recno'] - 1) * record_length] for r in ours]
        live = [r for r, m in zip(ours, marks) if m == 0x20]
        deleted = [r for r, m in zip(ours, marks) if m == 0x2A]
        theirs = [dict(zip(keys, (v for _, v in r))) for r in peer]
        theirs_deleted = [dict(zip(keys, (v for _, v in r))) for r in peer.deleted]
        if version == 0x8B:
            trim_dbase4_memos(peer, live + deleted, theirs + theirs_deleted)
        compare_records(label, live, theirs, names)
        compare_records(label + ' (deleted)', deleted, theirs_deleted, names)
        for number, values in yaml_records(path):
            record = ours[number] if number < len(ours) else {}
            for name, value in zip(names, values):
                if isinstance(value, float) and value == 0 and record.get(name) is None:
                    continue  # a blank number, listed as 0.0
                check(same(record.get(name), value),
                      '%s record %d field %s: dumped %r, listed %r'
                      % (label, number, name, record.get(name), value))


# ------------------------------------------------------------ peer_written

LONG_MEMO = ''.join('line %03d of a memo that spans blocks\r\n' % i for i in range(40))


def check_peer_written(folder):
    cases = {
        'db3': ('name C(20); qty N(6,0); price N(9,2); born D; ok L; notes M',
                [('Grüße ½', 42, -3.14, datetime.date(2024, 2, 29), True, 'short memo'),
                 ('plain', 0, 1234.5, datetime.date(1999, 12, 31), False, LONG_MEMO),
                 ('', None, None, None, None, '')]),
        'fp': ('name C(20); qty N(6,0); price N(9,2); rate F(12,4); born D; ok L; notes M',
               [('Grüße ½', 42, -3.14, 0.125, datetime.date(2024, 2, 29), True, 'short memo'),
                ('plain', 7, 1234.5, -2.5, datetime.date(1900, 1, 1), False, LONG_MEMO)]),
        'vfp': ('name C(20); count I; ratio B; cost Y; stamp T; notes M',
                [('Grüße', -7, 2.5, decimal.Decimal('12.3456'),
                  datetime.datetime(2024, 2, 29, 13, 45, 1, 123000), 'short memo'),
                 ('plain', 2147483646, -1e300, decimal.Decimal('-0.0001'),
                  datetime.datetime(1999, 12, 31, 23, 59, 59, 999000), LONG_MEMO)]),
    }
    for kind, (layout, rows) in cases.items():
        path = os.path.join(folder, 'peer_%s.dbf' % kind)
        table = dbf.Table(path, layout, dbf_type=kind, codepage='cp437')
        table.open(dbf.READ_WRITE)
        for row in rows:
            table.append(row)
        table.close()
        names = [n.upper() for n in table.field_names]
        status, ours, err = dump(path)
        check(status == 0, 'python3-dbf %s table: dump failed (%d): %s' % (kind, status, err))
        expected = []
        for row in rows:
            values = {}
            for name, value in zip(names, row):
                values[name] = None if value == '' and name == 'NOTES' else value
            expected.append(values)
        compare_records('python3-dbf %s table' % kind, ours, expected, names)
    check_peer_written_code_pages(folder)


# Names in the scripts of each page, with the page's own letters.
PAGE_NAMES = {
    'cp1251': ['Петров Иван', 'Щука ёжик ЪЫЬ', 'Київ Ґ'],
    'cp852': ['Łódź Żółć', 'Příliš žluťoučký', 'Őrség ű'],
    'cp850': ['Grüße café', 'Ærø ñ Ø', 'Àçé ¿¡'],
    'cp866': ['Петров Иван', 'Щука ёжик ЪЫЬ', 'Ўў Її'],
    'cp1250': ['Łódź Żółć', 'Příliš žluťoučký', 'Őrség ű'],
    'cp737': ['Αθήνα', 'Ελλάς ωμέγα', 'ΣΩΠ'],
}


def check_peer_written_code_pages(folder):
    # python3-dbf writes the page into byte 29.
    for codepage in ('cp1251', 'cp852'):
        path = os.path.join(folder, 'peer_%s.dbf' % codepage)
        table = dbf.Table(path, 'name C(30); qty N(4,0)', dbf_type='db3', codepage=codepage)
        table.open(dbf.READ_WRITE)
        for i, name in enumerate(PAGE_NAMES[codepage]):
            table.append((name, i))
        table.close()
        status, ours, err = dump(path)
        check(status == 0, 'python3-dbf %s table: dump failed (%d): %s' % (codepage, status, err))
        check([r.get('NAME') for r in ours] == PAGE_NAMES[codepage],
              'python3-dbf %s table dumps %r' % (codepage, [r.get('NAME') for r in ours]))
    # GDAL writes a .cpg naming the page (and leaves byte 29 at 0).
    csv = os.path.join(folder, 'names.csv')
    with open(csv, 'w', encoding='utf-8') as f:
        f.write('name,qty\n' + ''.join('"%s",%d\n' % (n, i)
                                       for i, n in enumerate(PAGE_NAMES['cp850'])))
    path = os.path.join(folder, 'ogr850.dbf')
    r = subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', path, csv, '-lco', 'ENCODING=CP850'],
                       capture_output=True)
    check(r.returncode == 0, 'ogr2ogr failed: %s' % r.stderr)
    cpg = os.path.join(folder, 'ogr850.cpg')
    check(os.path.exists(cpg), 'ogr2ogr wrote no .cpg')
    status, ours, err = dump(path)
    check(status == 0 and [r.get('name') for r in ours] == PAGE_NAMES['cp850'],
          'ogr2ogr CP850 table dumps %d %r %s' % (status, ours, err))
    r = tool('info', path)
    check(b'code page: 850 (DOS Latin 1), from ' + cpg.encode() + b' ("CP850")' in r.stdout,
          'info of the ogr2ogr table: %s' % r.stdout)


# ---------------------------------------------------------- engine_written

FIELDS = ['NAME;C;20;0', 'QTY;N;6;0', 'PRICE;N;10;2', 'RATE;F;12;4', 'BORN;D;8;0', 'OK;L;1;0']
MEMO_FIELDS = ['NOTES;M;10;0', 'PIC;B;10;0', 'OLE;G;10;0']


def engine_rows(with_memos, binary_memos, kind):
    rng = random.Random(4)
    # Without 0x1F, at which dbfread stops reading a dBASE IV memo. A dBASE III
    # memo ends at its first 0x1A: the engine refuses data holding one there
    # (check_dbase3_end_mark_refused), so those tables get data without it.
    left_out = (0x1A, 0x1F) if kind == 'dbase3' else (0x1F,)
    blob = bytes(b for b in (rng.randrange(256) for _ in range(3000)) if b not in left_out)
    check(kind == 'dbase3' or 0x1A in blob, 'the binary test data holds no 0x1A')
    rows = [
        {'NAME': 'Grüße ½ "q" \\', 'QTY': 42, 'PRICE': -3.14, 'RATE': 0.125,
         'BORN': '2024-02-29', 'OK': True},
        {'NAME': 'plain', 'QTY': -99999, 'PRICE': 1234567.5, 'RATE': -2.5,
         'BORN': '1900-01-01', 'OK': False},
        {'NAME': '', 'QTY': None, 'PRICE': None, 'RATE': None, 'BORN': None, 'OK': False},
        {'_deleted': True, 'NAME': 'gone', 'QTY': 1, 'PRICE': 1, 'RATE': 1,
         'BORN': '2000-01-01', 'OK': True},
    ]
    if with_memos:
        rows[0]['NOTES'] = 'short memo'
        rows[1]['NOTES'] = LONG_MEMO
        rows[2]['NOTES'] = None
        rows[3]['NOTES'] = 'deleted memo'
        if binary_memos:
            rows[0]['PIC'] = base64.b64encode(blob[:100]).decode()
            rows[1]['PIC'] = base64.b64encode(blob).decode()
            rows[0]['OLE'] = base64.b64encode(blob[:700]).decode()
    return rows


def make_engine_table(folder, name, kind, with_memos, binary_memos):
    path = os.path.join(folder, name)
    fields = FIELDS + (MEMO_FIELDS if binary_memos else MEMO_FIELDS[:1] if with_memos else [])
    r = tool('create', path, '--kind', kind, *fields)
    check(r.returncode == 0, '%s: create failed: %s' % (name, r.stderr))
    rows = engine_rows(with_memos, binary_memos, kind)
    lines = ''.join(json.dumps(row) + '\n' for row in rows).encode()
    r = tool('append', path, stdin=lines)
    check(r.returncode == 0, '%s: append failed: %s' % (name, r.stderr))
    return path, rows


def expected_value(row, name):
    value = row.get(name)
    if name in ('PIC', 'OLE'):
        return None if value is None else base64.b64decode(value)
    if name == 'BORN':
        return None if value is None else datetime.date.fromisoformat(value)
    return value


def check_dbfread(label, path, rows, dbase4=False):
    peer = dbfread.DBF(path, encoding='cp437')
    names = [f.name for f in peer.fields]
    for records, wanted in ((list(peer), [r for r in rows if not r.get('_deleted')]),
                            (list(peer.deleted), [r for r in rows if r.get('_deleted')])):
        check(len(records) == len(wanted),
              '%s: dbfread read %d records, %d written' % (label, len(records), len(wanted)))
        for record, row in zip(records, wanted):
            for name in names:
                want, got = expected_value(row, name), record[name]
                ok = (got == want or (want is False and got is None) or
                      (isinstance(want, float) and isinstance(got, (int, float))
                       and math.isclose(got, want)))
                if dbase4 and isinstance(want, (str, bytes)) and isinstance(got, type(want)):
                    # dbfread's over-read of dBASE IV memos (see trim_dbase4_memos).
                    ok = ok or (got.startswith(want) and len(got) - len(want) <= 8)
                check(ok, '%s: dbfread field %s: %r, written %r' % (label, name, got, want))


def check_python_dbf(label, path, rows):
    table = dbf.Table(path, codepage='cp437')
    table.open(dbf.READ_ONLY)
    names = [n.upper() for n in table.field_names]
    try:
        check(len(table) == len(rows), '%s: python3-dbf read %d records' % (label, len(table)))
        for record, row in zip(table, rows):
            check(dbf.is_deleted(record) == bool(row.get('_deleted')),
                  '%s: python3-dbf deletion mark of %s' % (label, row['NAME']))
            for name in names:
                want, got = expected_value(row, name), record[name.lower()]
                if isinstance(got, str):
                    got = got.rstrip(' ')
                    if want is None:
                        want = ''
                ok = (got == want or (want is False and got is None) or
                      (isinstance(want, float) and isinstance(got, (int, float))
                       and math.isclose(got, want)))
                check(ok, '%s: python3-dbf field %s: %r, written %r' % (label, name, got, want))
    finally:
        table.close()


def peer_text(value):
    """The text a CSV-like peer shows for a written value."""
    if value is None:
        return ''
    if value is True:
        return 'T'
    if value is False:
        return 'F'
    if isinstance(value, str) and len(value) == 10 and value[4] == '-':
        return value.replace('-', '')
    return value


def check_dbfdump(label, path, rows):
    r = subprocess.run(['dbfdump', '-m', path], capture_output=True)
    check(r.returncode == 0, '%s: dbfdump failed' % label)
    text = r.stdout.decode('cp437')
    blocks = [b for b in text.split('\n\n') if b.strip()]
    live = rows  # dbfdump lists deleted records too
    check(len(blocks) == len(live), '%s: dbfdump shows %d records' % (label, len(blocks)))
    for block, row in zip(blocks, live):
        values = {}
        for line in block.splitlines():
            if ':' in line:
                key, _, value = line.partition(':')
                values[key.strip()] = value.strip()
        # shapelib shows character and numeric fields, and empty ones as (NULL).
        for name in ('NAME', 'QTY', 'PRICE', 'RATE'):
            want = peer_text(row.get(name))
            got = values.get(name)
            if got == '(NULL)':
                got = ''
            if isinstance(want, (int, float)) and not isinstance(want, bool):
                ok = got is not None and got != '' and math.isclose(float(got), want)
            else:
                ok = got == want
            check(ok, '%s: dbfdump field %s: %r, written %r' % (label, name, got, want))


def check_ogrinfo(label, path, rows):
    r = subprocess.run(['ogrinfo', '-q', '-al', path], capture_output=True,
                       env=dict(os.environ, SHAPE_ENCODING='CP437'))
    check(r.returncode == 0, '%s: ogrinfo failed: %s' % (label, r.stderr))
    features = r.stdout.decode('utf-8').split('OGRFeature')[1:]
    live = [row for row in rows if not row.get('_deleted')]
    check(len(features) == len(live), '%s: ogrinfo shows %d features' % (label, len(features)))
    for feature, row in zip(features, live):
        values = {}
        for line in feature.splitlines()[1:]:
            if ' = ' in line:
                key, _, value = line.strip().partition(' = ')
                values[key.split(' (')[0]] = value
        for name in ('NAME', 'QTY', 'PRICE', 'RATE', 'BORN', 'OK'):
            want = row.get(name)
            got = values.get(name)
            if want is None or want == '':
                ok = got in (None, '(null)', '')
            elif isinstance(want, bool):
                ok = got in (('T', '1') if want else ('F', '0'))
            elif isinstance(want, (int, float)):
                ok = got is not None and math.isclose(float(got), want)
            elif name == 'BORN':
                ok = got == want.replace('-', '/')
            else:
                ok = got == want
            check(ok, '%s: ogrinfo field %s: %r, written %r' % (label, name, got, want))


def check_dbase3_end_mark_refused(folder):
    """Text or data holding 0x1A in a dBASE III memo is refused, not cut at
    that byte, and the refused append leaves table and memo file as they were."""
    path = os.path.join(folder, 'endmark.dbf')
    r = tool('create', path, '--kind', 'dbase3', 'NAME;C;10;0', 'NOTES;M;10;0', 'PIC;B;10;0')
    check(r.returncode == 0, 'end mark table: create failed: %s' % r.stderr)
    kept = {'NAME': 'kept', 'NOTES': 'old memo', 'PIC': base64.b64encode(b'\x00\x01').decode()}
    r = tool('append', path, stdin=(json.dumps(kept) + '\n').encode())
    check(r.returncode == 0, 'end mark table: append failed: %s' % r.stderr)
    files = (path, path[:-4] + '.dbt')
    for what, row in (('text', {'NAME': 'cut', 'NOTES': 'before\x1aafter'}),
                      ('data', {'NAME': 'cut', 'PIC': base64.b64encode(b'x' * 700 + b'\x1a' +
                                                                       b'y' * 300).decode()})):
        before = [open(f, 'rb').read() for f in files]
        r = tool('append', path, stdin=(json.dumps(row) + '\n').encode())
        err = r.stderr.decode('utf-8', 'replace')
        check(r.returncode == 1 and 'Error 1006,' in err,
              'dBASE III memo %s with 0x1A not refused with 1006: %d %s' % (what, r.returncode, err))
        check([open(f, 'rb').read() for f in files] == before,
              'dBASE III memo %s with 0x1A: the refused append changed the files' % what)
    status, ours, err = dump(path)
    check(status == 0 and len(ours) == 1 and ours[0].get('NOTES') == 'old memo',
          'end mark table after the refusals: %d %r %s' % (status, ours, err))


def check_engine_written_code_pages(folder):
    # Tables that dbftool creates in a page read right by dbfread and
    # python3-dbf without the page being named, and by GDAL.
    for codepage, names in PAGE_NAMES.items():
        page = codepage[2:]
        path = os.path.join(folder, 'engine_%s.dbf' % codepage)
        r = tool('create', path, '--codepage', page, 'NAME;C;30;0', 'QTY;N;4;0')
        check(r.returncode == 0, '%s: create failed: %s' % (codepage, r.stderr))
        lines = ''.join(json.dumps({'NAME': n, 'QTY': i}) + '\n' for i, n in enumerate(names))
        r = tool('append', path, stdin=lines.encode())
        check(r.returncode == 0, '%s: append failed: %s' % (codepage, r.stderr))
        peer = dbfread.DBF(path)
        check(peer.encoding == codepage and [rec['NAME'] for rec in peer] == names,
              '%s: dbfread reads %s %r' % (codepage, peer.encoding, [rec['NAME'] for rec in peer]))
        table = dbf.Table(path)
        table.open(dbf.READ_ONLY)
        try:
            got = [rec['name'].rstrip(' ') for rec in table]
            check(got == names, '%s: python3-dbf reads %r' % (codepage, got))
        finally:
            table.close()
        r = subprocess.run(['ogrinfo', '-ro', '-al', '-q', path], capture_output=True)
        text = r.stdout.decode('utf-8', 'replace')
        check(all('NAME (String) = %s' % n in text for n in names),
              '%s: ogrinfo reads %s' % (codepage, text))
    # A character that the page cannot hold is refused, naming it, and
    # nothing of that line is written.
    path = os.path.join(folder, 'engine_cp1251.dbf')
    with open(path, 'rb') as f:
        before = f.read()
    r = tool('append', path, stdin=(json.dumps({'NAME': 'Łódź'}) + '\n').encode())
    check(r.returncode == 1 and '"Ł" (U+0141) has no byte in the table\'s code page 1251'
          in r.stderr.decode('utf-8', 'replace'), 'refusal of a character: %s' % r.stderr)
    with open(path, 'rb') as f:
        check(f.read() == before, 'a refused append changed the cp1251 table')
    # Tables created without a page declare code page 437 (0x01).
    path = os.path.join(folder, 'engine_default.dbf')
    tool('create', path, 'NAME;C;10;0')
    tool('append', path, stdin=(json.dumps({'NAME': 'Grüße'}) + '\n').encode())
    peer = dbfread.DBF(path)
    check(peer.encoding == 'cp437' and [rec['NAME'] for rec in peer] == ['Grüße'],
          'default table: dbfread reads %s %r' % (peer.encoding, list(peer)))


def check_engine_written(folder):
    check_dbase3_end_mark_refused(folder)
    check_engine_written_code_pages(folder)
    for kind in ('dbase3', 'dbase4', 'foxpro2'):
        label = 'dbftool %s table with memos' % kind
        path, rows = make_engine_table(folder, 'memo_%s.dbf' % kind, kind, True, True)
        check_dbfread(label, path, rows, dbase4=kind == 'dbase4')
        status, ours, err = dump(path, '--all')
        check(status == 0, '%s: dump failed: %s' % (label, err))
        for record, row in zip(ours, rows):
            for name, value in row.items():
                if name != '_deleted':
                    check(same(record.get(name), expected_value(row, name)),
                          '%s: dump field %s: %r, written %r' % (label, name, record.get(name), value))
        if kind != 'dbase4':
            # python3-dbf knows no B and G memos of these kinds: a table with M alone.
            path, rows = make_engine_table(folder, 'text_%s.dbf' % kind, kind, True, False)
            check_python_dbf('dbftool %s table with a text memo' % kind, path, rows)
        path, rows = make_engine_table(folder, 'plain_%s.dbf' % kind, kind, False, False)
        label = 'dbftool %s table without memos' % kind
        check_dbfread(label, path, rows)
        check_dbfdump(label, path, rows)
        check_ogrinfo(label, path, rows)
        if kind != 'dbase4':
            check_python_dbf(label, path, rows)


def main():
    folder = tempfile.mkdtemp(prefix='dbftool-peers-')
    try:
        if GROUP == 'fixtures':
            check_fixtures()
        elif GROUP == 'peer_written':
            check_peer_written(folder)
        elif GROUP == 'engine_written':
            check_engine_written(folder)
        else:
            print('unknown group %r' % GROUP)
            return 2
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print('FAIL:', failure)
    print('%s: %s' % (GROUP, 'failed' if failures else 'passed'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
