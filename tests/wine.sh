#!/bin/sh
# Runs a Windows program under wine:  wine.sh WINE PROGRAM [ARG ...]
#
# Wine starts a wineserver, and the background processes of its own, the
# first time a program runs, and they inherit that program's standard
# output and error, holding them open for seconds after it has ended, so
# that whoever reads them to their end waits as long.  So when no wineserver
# is running for WINEPREFIX yet, this starts one and wine's processes first,
# on /dev/null, and keeps them for 10 s after the last program.
if "${WINESERVER:-wineserver}" -p10 </dev/null >/dev/null 2>&1; then
    "$1" wineboot </dev/null >/dev/null 2>&1
fi
exec "$@"
