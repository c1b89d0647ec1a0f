# sklendor.py: the entry-tracking insert, run as
#   /usr/bin/python -u sklendor.py -a <deposition code> -b <accession> -r <restart id>
#       [-c <contact> [-d <contact>]] [-e <addresses>] -s <release> -t <title>
# Each option has a long form taking its value after "=" (--deposition-code, --accession,
# --restart-id, --contact, --second-contact, --emails, --release, --title): a value given so
# is taken as it is, even when it begins with "-".
# Adds one row to the site's tracking table W/velk/site/entry-tracking.tsv (tab-separated, one
# entry per line, later rows for the same deposition code replace nothing: it is a log).
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.dirname(HERE)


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


def main(argv):
    log(argv)
    parser = argparse.ArgumentParser(prog='sklendor.py')
    for opt, long_name in (('a', 'deposition-code'), ('b', 'accession'), ('r', 'restart-id'),
                           ('c', 'contact'), ('d', 'second-contact'), ('e', 'emails'),
                           ('s', 'release'), ('t', 'title')):
        parser.add_argument('-' + opt, '--' + long_name, dest=opt, default='')
    args = parser.parse_args(argv[1:])
    if not args.a or not args.b or not args.r:
        print('sklendor.py: -a, -b and -r are needed', file=sys.stderr)
        return 2
    if os.environ.get('VELK_FAIL_SKLENDOR') or \
            os.path.exists(os.path.join(SITE, 'velk', 'site', 'fail-sklendor')):
        print('sklendor.py: the tracking system is switched off by the site\'s fault setting',
              file=sys.stderr)
        return 1
    table = os.environ.get('VELK_TRACKING_FILE') or os.path.join(SITE, 'velk', 'site',
                                                                 'entry-tracking.tsv')
    row = [time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime()), args.a, args.b, args.r, args.c,
           args.d, args.e, args.s, args.t]
    with open(table, 'a', encoding='utf-8') as f:
        f.write('\t'.join(clean(v) for v in row) + '\n')
    print('entry %s (%s) added to the tracking table' % (clean(args.a), clean(args.b)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
