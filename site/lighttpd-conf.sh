#!/usr/bin/env bash
# Writes the lighttpd configuration that serves a laid-out site W on 127.0.0.1 at a port:
# the static files and session scratch files (but no preview's folder) under /qarn-velk/, the CGI programs of
# cgi-programs.txt under /cgi-bin/qarn-velk/ with the site's program folder first on their
# PATH, and nothing else under /cgi-bin/. The server's own lines go to logs/lighttpd-error.log,
# whatever the CGI programs write to standard error to logs/cgi-error.log.
#
#   site/lighttpd-conf.sh <W> <port> > lighttpd.conf
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: site/lighttpd-conf.sh <W> <port>" >&2
    exit 2
fi
site="$(cd "$(dirname "$0")" && pwd)"
W="$(cd "$1" && pwd)"
port=$2
case "$port" in
    ''|*[!0-9]*) echo "lighttpd-conf.sh: the port must be a number" >&2; exit 2 ;;
esac
# The CGI programs as one alternation of plain names.
programs=$(grep -v '^#' "$site/cgi-programs.txt" | paste -sd '|')
case "$programs" in
    ''|*[!a-z\|]*) echo "lighttpd-conf.sh: cgi-programs.txt may hold only plain names" >&2; exit 2 ;;
esac

cat <<CONF
# lighttpd configuration of the demonstration deposition site in $W
server.modules = ( "mod_access", "mod_alias", "mod_setenv", "mod_cgi" )

server.document-root = "$W/htdocs"
server.bind          = "127.0.0.1"
server.port          = $port
server.name          = "127.0.0.1"
server.errorlog      = "$W/logs/lighttpd-error.log"
# The programs' messages (a value of the site configuration that is not taken, say) are written
# to standard error; without this they would reach only the terminal of a server run in the
# foreground, as ./run.sh runs it.
server.breakagelog   = "$W/logs/cgi-error.log"
server.follow-symlink = "enable"
# Every request looks at the file as it is now: the session's pages (the category list, say) are
# replaced by each request and reloaded at once, and a cached look at the old file would serve
# the old page for up to a second.
server.stat-cache-engine = "disable"
# Uploads up to the 200 MB the upload program accepts, and a little for the form around it.
server.max-request-size = 205000
index-file.names     = ( "index.html" )

mimetype.assign = (
    ".html"  => "text/html",
    ".shtml" => "text/html",
    ".css"   => "text/css",
    ".js"    => "text/javascript",
    ".txt"   => "text/plain",
    ".xml"   => "text/xml",
    ".gif"   => "image/gif",
    # the site's icons are all GIF images, whatever their names say
    ".png"   => "image/gif",
    ".jpg"   => "image/gif",
    ".jpeg"  => "image/gif",
    ""       => "application/octet-stream"
)

alias.url = ( "/cgi-bin/qarn-velk/" => "$W/cgi-bin/qarn-velk/" )

# Only the site's CGI programs are run; no other file of cgi-bin (the checkers that the
# programs run themselves, the version file) is run or served.
\$HTTP["url"] =~ "^/cgi-bin/qarn-velk/($programs)\$" {
    cgi.assign = ( "" => "" )
    setenv.set-environment = ( "PATH" => "$W/localbin:/usr/local/bin:/usr/bin:/bin" )
}
else \$HTTP["url"] =~ "^/cgi-bin/" {
    url.access-deny = ( "" )
}

# A preview works in its session's scratch folder (<id>/preview/): its letter holds the
# contacts' names and addresses and its files the whole entry, for the address the preview
# went to only. Nothing below such a folder is served, whatever the rest of the path.
\$HTTP["url"] =~ "^/qarn-velk/tmp/[^/]+/preview(/|\$)" {
    url.access-deny = ( "" )
}

# The answer that lets old Mac browsers open a fresh connection before an upload.
\$HTTP["url"] == "/qarn-velk/close-connection.txt" {
    setenv.set-response-header = ( "Connection" => "close" )
}
CONF
