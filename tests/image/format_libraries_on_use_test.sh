#!/usr/bin/env bash
# libtiff and OpenJPEG are opened when a file of theirs is first read or
# written: a WSQ conversion loads neither, a TIFF or JPEG 2000 one loads its
# own, and a library that lacks the functions gives a failed conversion with
# a status, not a crash.
# Usage: format_libraries_on_use_test.sh WHORLCONV SAMPLE.wsq JP2_FIXTURE SCRATCH_DIR
set -euo pipefail
conv="$1" wsq="$2" jp2="$3" work="$4"
rm -rf "$work"
mkdir -p "$work"

# The libraries the dynamic loader looks for while COMMAND... runs.
loaded() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | sed -n 's/.*find library=\([^ ;]*\).*/\1/p'; }
fail() { echo "FAIL: $*"; exit 1; }

libs=$(loaded "$conv" "$wsq" "$work/print.pgm")
for lib in libtiff libopenjp2; do
  ! grep -q "^$lib" <<<"$libs" || fail "a WSQ to PGM conversion loads $lib: $(tr '\n' ' ' <<<"$libs")"
done

# The TIFF round trip gives the PGM's pixels back.
grep -q '^libtiff\.so\.6$' <<<"$(loaded "$conv" "$work/print.pgm" "$work/print.tif")" ||
  fail "writing TIFF does not load libtiff.so.6"
"$conv" "$work/print.tif" "$work/back.pgm"
cmp <(tail -c 50000 "$work/print.pgm") <(tail -c 50000 "$work/back.pgm") || fail "TIFF round trip changed the pixels"
grep -q '^libopenjp2\.so\.7$' <<<"$(loaded "$conv" "$jp2" "$work/fixture.ppm")" ||
  fail "reading JP2 does not load libopenjp2.so.7"
[[ -s "$work/fixture.ppm" ]] || fail "the JP2 file gave no PPM"

# A libtiff.so.6 found first that lacks libtiff's functions: the TIFF
# conversion fails with a message, the WSQ one still works.
mkdir "$work/lib"
echo 'int not_libtiff;' | gcc -shared -fPIC -x c - -o "$work/lib/libtiff.so.6" -Wl,-soname,libtiff.so.6
set +e
LD_LIBRARY_PATH="$work/lib" "$conv" "$work/print.tif" "$work/none.pgm" 2>"$work/stderr"
status=$?
set -e
(( status != 0 && status < 128 )) || fail "a libtiff without its functions gives exit status $status"
[[ -s "$work/stderr" ]] || fail "no message for a libtiff without its functions"
[[ ! -e "$work/none.pgm" ]] || fail "an output was written without libtiff"
LD_LIBRARY_PATH="$work/lib" "$conv" "$wsq" "$work/again.pgm"
cmp "$work/print.pgm" "$work/again.pgm"
echo "ok: $(cat "$work/stderr")"
