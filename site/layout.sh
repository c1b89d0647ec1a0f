#!/usr/bin/env bash
# Lays the demonstration site out in a working folder W from the text files of site/ and
# the programs of a build: the configuration rewritten for W with its compiled dictionary,
# view, default entry and identifier pools, the static files, the CGI programs and the
# site's own programs, and the session, scratch, archive, cvs and mail folders.
# Sessions already in W are kept; everything else is refreshed.
#
#   site/layout.sh <build-bin-dir> <W>
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: site/layout.sh <build-bin-dir> <W>" >&2
    exit 2
fi
# W is written unquoted into the configuration's CIF values, sed replacements and the
# server configuration, so it may hold only characters that mean nothing to any of them.
plain_path() {
    case "$1" in
        *[!A-Za-z0-9_./+-]*) echo "layout.sh: the folder name may hold only letters, digits and _ . / + -" >&2; exit 2 ;;
    esac
}
plain_path "$2"
site="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$1" && pwd)"
mkdir -p "$2"
W="$(cd "$2" && pwd)"
plain_path "$W"

# The CGI programs of the service (the list the web server configuration runs), and the
# checkers the configured command lines run from cgi-bin; whichever of them the build holds
# goes into cgi-bin.
mapfile -t web_programs < <(grep -v '^#' "$(dirname "$0")/cgi-programs.txt")
web_programs+=(pelorin harlomet)
# Command-line programs the configured command lines run from the site's program folder.
local_programs=(kolbrim bodrenel brastwole nabrostel starcopy)

config="$W/velk/config/qarn-velk"
cgi="$W/cgi-bin/qarn-velk"
htdocs="$W/htdocs"
umask 007
mkdir -p "$config" "$cgi" "$htdocs/qarn-velk" "$W/velk/scratch/qarn-velk" "$W/velk/scratch/upload" \
         "$W/velk/sessions/qarn-velk" "$W/velk/site/chem-comp" "$W/velk/pending" "$W/localbin" \
         "$W/utils/bin" "$W/dovy/bin" "$W/archive" "$W/cvsroot" "$W/mail" "$W/logs"

# Programs are copied from the build; the tests, which lay a site out for every test process,
# ask for hard links instead (VELK_LAYOUT_LINK=1), since the sanitizer builds' programs are
# large. A link replaces whatever the folder held under that name; where links are not
# possible the program is copied.
install_program() {
    if [ "${VELK_LAYOUT_LINK:-}" = 1 ] && ln -f "$1" "$2" 2>/dev/null; then
        return
    fi
    rm -f "$2"
    cp "$1" "$2"
}

need() {
    [ -x "$bin/$1" ] || { echo "layout.sh: $bin/$1 is missing; build it first" >&2; exit 1; }
}
need dictcompile
need cif2odb
need mavrost

# ---- configuration folder
cp "$site"/config/* "$config/"
# The table converter's mapping dictionaries, with which an uploaded coordinate file's PDBx
# tables become interface tables. The interface side keeps the rows of the tables a session
# holds (those of the default entry), so that every table made of a coordinate file has its
# place in the session.
samples="$site/../data/sample/kolbrim"
cp "$samples/pdbx-mapping.cif" "$config/"
awk 'NR == FNR { if (match($0, /^_[A-Za-z0-9_]+[.]/)) keep[substr($0, 2, RLENGTH - 2)] = 1; next }
     /^[A-Za-z]/ && !/^(data|loop)_/ && !($1 in keep) { next }
     { print }' "$config/default-entry.cif" "$samples/nmrif-mapping.cif" >"$config/nmrif-mapping.cif"
sed -i "s|@WWW_ROOT@|$W|g" "$config/velk-nmr-config.cif"
rm -f "$config"/*.psf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The CIF reader leaves its log in the working folder; keep it out of the site.
(
    cd "$work"
    "$bin/dictcompile" -o "$config/cif_qarn.dic.odb" "$config/cif_qarn.dic"
    "$bin/cif2odb" -o "$config/View-qarn.odb" --view viewqarn "$config/View-qarn.cif"
    # The default entry's tables of null values become the session's empty tables.
    "$bin/cif2odb" -o "$config/default-entry.odb" --empty-null-rows "$config/default-entry.cif"
)

# Identifier pools as the configuration names them: row 0 is never handed out, since the
# counters start at 0 and are advanced before a row is taken.
pool_name() {
    sed -n "s/^_Velk_nmr_config\.$1[[:space:]]*//p" "$config/velk-nmr-config.cif"
}
pool_rows=2000
"$bin/mavrost" QARN 30000 1000 "$pool_rows" > "$config/$(pool_name VELK_ID_POOL_QARN_FILENAME)" || true
"$bin/mavrost" QOX 500 150000 "$pool_rows" > "$config/$(pool_name VELK_ID_POOL_QOX_FILENAME)" || true
# mavrost ends with the number of rows as its status, so its output is checked instead.
for key in VELK_ID_POOL_QARN_FILENAME VELK_ID_POOL_QOX_FILENAME; do
    rows=$(grep -c '^    [0-9]' "$config/$(pool_name $key)" || true)
    [ "$rows" -eq $((pool_rows + 1)) ] || { echo "layout.sh: mavrost wrote no complete pool" >&2; exit 1; }
done
[ -e "$config/depNum_QARN.txt" ] || [ -e "$config/depNum_QARN.txt_tmp" ] ||
    printf '%d       ' 0 > "$config/depNum_QARN.txt"
[ -e "$W/velk/site/DEPOSITION_COUNT.DAT" ] || printf '0\0' > "$W/velk/site/DEPOSITION_COUNT.DAT"

# ---- static files: the tool's pages under /qarn-velk/, the upload instructions at the root
cp -r "$site"/static/. "$htdocs/qarn-velk/"
mv "$htdocs/qarn-velk/upload-instructions.shtml" "$htdocs/upload-instructions.shtml"
# The page banner's tutorial button opens the tutorial in the tool's "docs" folder.
mkdir -p "$htdocs/qarn-velk/docs"
ln -sfn ../tutorial.html "$htdocs/qarn-velk/docs/tutorial.html"
python3 "$site/make-icons.py" "$htdocs/qarn-velk/icons"
# Frame files are written at the document root plus their web path /qarn-velk/tmp/<id>/,
# which is the session scratch folder.
ln -sfn "$W/velk/scratch/qarn-velk" "$htdocs/qarn-velk/tmp"

# ---- programs
for p in "${web_programs[@]}"; do
    if [ -x "$bin/$p" ]; then install_program "$bin/$p" "$cgi/$p"; fi
done
cp "$config/version.txt" "$cgi/version.txt"
for p in "${local_programs[@]}"; do
    if [ -x "$bin/$p" ]; then install_program "$bin/$p" "$W/localbin/$p"; fi
done
for p in "$site"/programs/*; do
    [ -f "$p" ] || continue
    cp "$p" "$W/localbin/"
    chmod 0750 "$W/localbin/$(basename "$p")"
done
# The other outside programs lie in folders named after where they go: the archive tools
# (translator, pre-checkers, validator, sfcheck) under DOVYROOT, the utilities, and the shift
# comparer beside the web programs; the 2.1 converter reads its table from its own folder.
cp -r "$site"/programs/dovy/. "$W/dovy/"
cp -r "$site"/programs/utils/. "$W/utils/"
cp "$site"/programs/cgi-bin/* "$cgi/"
if [ -x "$bin/ulbrathe" ]; then install_program "$bin/ulbrathe" "$W/utils/bin/ulbrathe"; fi
cp "$config/nmrstr2.1-nmrstr3.1_prod.str" "$W/localbin/"

# ---- the cvs repository of deposited entries
if command -v cvs >/dev/null && [ ! -d "$W/cvsroot/CVSROOT" ]; then
    cvs -d "$W/cvsroot" init
fi

echo "site laid out in $W"
