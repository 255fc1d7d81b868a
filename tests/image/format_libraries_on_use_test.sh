#!/usr/bin/env bash
# The format libraries are opened when a file of theirs is first read or
# written: a WSQ conversion loads none of them, a conversion through one
# loads its own, and a library that lacks the functions gives a failed
# conversion with a status, not a crash.
# Usage: format_libraries_on_use_test.sh WHORLCONV SAMPLE.wsq JP2_FILE GIF_FILE SCRATCH_DIR
set -euo pipefail
conv="$1" wsq="$2" jp2="$3" gif="$4" work="$5"
rm -rf "$work"
mkdir -p "$work"

# The libraries the dynamic loader looks for while COMMAND... runs.
loaded() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | sed -n 's/.*find library=\([^ ;]*\).*/\1/p'; }
fail() { echo "FAIL: $*"; exit 1; }

libs=$(loaded "$conv" "$wsq" "$work/print.pgm")
for lib in libtiff libopenjp2 libpng libjpeg libgif libz; do
  ! grep -q "^$lib" <<<"$libs" || fail "a WSQ to PGM conversion loads $lib: $(tr '\n' ' ' <<<"$libs")"
done

# Writing and reading back each writable format loads its library; the
# lossless ones give the PGM's pixels back (the headers differ by a comment).
for case in "tif libtiff.so.6 same" "png libpng16.so.16 same" "jpg libjpeg.so.62 lossy"; do
  read -r ext lib pixels <<<"$case"
  grep -q "^$lib\$" <<<"$(loaded "$conv" "$work/print.pgm" "$work/print.$ext")" || fail "writing $ext does not load $lib"
  grep -q "^$lib\$" <<<"$(loaded "$conv" "$work/print.$ext" "$work/back_$ext.pgm")" || fail "reading $ext does not load $lib"
  if [[ "$pixels" == same ]]; then
    cmp <(tail -c 50000 "$work/print.pgm") <(tail -c 50000 "$work/back_$ext.pgm") || fail "$ext round trip changed the pixels"
  fi
done
for case in "$jp2 libopenjp2.so.7" "$gif libgif.so.7"; do
  read -r file lib <<<"$case"
  rm -f "$work/read.ppm"
  grep -q "^$lib\$" <<<"$(loaded "$conv" "$file" "$work/read.ppm")" || fail "reading $file does not load $lib"
  [[ -s "$work/read.ppm" ]] || fail "$file gave no PPM"
done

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
