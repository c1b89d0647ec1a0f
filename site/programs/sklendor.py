# sklendor.py: the entry-tracking insert, run as
#   /usr/bin/python -u sklendor.py -a <deposition code> -b <accession> -r <restart id>
#       [-c <contact> [-d <contact>]] [-e <addresses>] -s <release> -t <title>
# or, with values of any length (a title longer than the system lets one argument be), as
#   /usr/bin/python -u sklendor.py --values-on-stdin
# with one record per value on standard input: the option's long name, "=", the value, and a
# NUL byte; or, to ask whether the table holds the row of a deposit (exit 0) or not (exit 1), as
#   /usr/bin/python -u sklendor.py --holds -a <deposition code> -r <restart id>
# Each option has a long form taking its value after "=" (--deposition-code, --accession,
# --restart-id, --contact, --second-contact, --emails, --release, --title): a value given so
# is taken as it is, even when it begins with "-".
# Adds one row to the site's tracking table W/velk/site/entry-tracking.tsv (tab-separated, one
# entry per line). A deposition code is tracked once: an insert of a code the table holds for
# the same restart id (the same deposit, taken up again after a stop) adds nothing and ends
# well; for another restart id it is refused.
import argparse
import fcntl
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.dirname(HERE)
VALUES_ON_STDIN = '--values-on-stdin'
OPTIONS = (('a', 'deposition-code'), ('b', 'accession'), ('r', 'restart-id'), ('c', 'contact'),
           ('d', 'second-contact'), ('e', 'emails'), ('s', 'release'), ('t', 'title'))
# The columns of a row: the time of the insert, then the values of these options.
ROW_OPTIONS = ('a', 'b', 'r', 'c', 'd', 'e', 's', 't')
CODE_COLUMN, RESTART_COLUMN = 1, 3


def log(argv):
    path = os.environ.get('VELK_OUTSIDE_LOG') or os.path.join(SITE, 'velk', 'scratch',
                                                              'outside-programs.log')
    try:
        with open(path, 'a') as f:
            f.write('%s sklendor.py %s\n' % (time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime()),
                                              ' '.join('[%s]' % a for a in argv[1:])))
    except OSError:
        pass


def clean(text):
    # One field per column: tabs and line ends would break the table.
    return ' '.join((text or '').split())


def stdin_options():
    # The records of standard input as the options they stand for. Bytes that are not UTF-8
    # are kept as they came (surrogateescape), as they are for arguments.
    data = sys.stdin.buffer.read().decode('utf-8', 'surrogateescape')
    records = data.split('\0')
    if records and records[-1] == '':
        records.pop()
    return ['--' + r for r in records]


def restart_of(f, code):
    # The restart id of the code's row in the open table, or None when it holds no such row.
    f.seek(0)
    for line in f:
        fields = line.rstrip('\n').split('\t')
        if len(fields) > RESTART_COLUMN and fields[CODE_COLUMN] == code:
            return fields[RESTART_COLUMN]
    return None


def holds(table, code, restart):
    # Asked under a shared lock, so that an insert under way ends first.
    try:
        with open(table, encoding='utf-8', errors='surrogateescape') as f:
            fcntl.flock(f, fcntl.LOCK_SH)
            return restart_of(f, code) == restart
    except FileNotFoundError:
        return False


def main(argv):
    log(argv)
    parser = argparse.ArgumentParser(prog='sklendor.py', allow_abbrev=False)
    for opt, long_name in OPTIONS:
        parser.add_argument('-' + opt, '--' + long_name, dest=opt, default='')
    parser.add_argument('--holds', action='store_true')
    words = argv[1:]
    if VALUES_ON_STDIN in words:
        words = [w for w in words if w != VALUES_ON_STDIN] + stdin_options()
    args = parser.parse_args(words)
    table = os.environ.get('VELK_TRACKING_FILE') or os.path.join(SITE, 'velk', 'site',
                                                                 'entry-tracking.tsv')
    if args.holds:
        if not args.a or not args.r:
            print('sklendor.py: --holds needs -a and -r', file=sys.stderr)
            return 2
        return 0 if holds(table, clean(args.a), clean(args.r)) else 1
    if not args.a or not args.b or not args.r:
        print('sklendor.py: -a, -b and -r are needed', file=sys.stderr)
        return 2
    if os.environ.get('VELK_FAIL_SKLENDOR') or \
            os.path.exists(os.path.join(SITE, 'velk', 'site', 'fail-sklendor')):
        print('sklendor.py: the tracking system is switched off by the site\'s fault setting',
              file=sys.stderr)
        return 1
    row = [time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime())] + \
        [clean(getattr(args, o)) for o in ROW_OPTIONS]
    code, restart = row[CODE_COLUMN], row[RESTART_COLUMN]
    with open(table, 'a+', encoding='utf-8', errors='surrogateescape') as f:
        # The look for the code and the insert are one step for every insert of the site.
        fcntl.flock(f, fcntl.LOCK_EX)
        tracked = restart_of(f, code)
        if tracked == restart:
            print('entry %s (%s) is in the tracking table already; nothing added'
                  % (code, row[2]))
            return 0
        if tracked is not None:
            print('sklendor.py: the deposition code %s is in the tracking table already, for '
                  'the restart id %s; nothing added' % (code, tracked), file=sys.stderr)
            return 1
        f.write('\t'.join(row) + '\n')
    print('entry %s (%s) added to the tracking table' % (code, row[2]))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
