#!/usr/bin/env bash
# The aarch64 cross build's WSQ tests, run under qemu-aarch64-static: the
# build is brought up to date first (nothing to do when it is), its WSQ tests
# run through its own CTest (with the NEON path and, for the exactness tests,
# every WHORLKIT_SIMD value), and its whorlconv must write the same bytes as
# this machine's for the sample, decoded and encoded, on the NEON and the
# scalar path.
# Usage: aarch64_qemu_test.sh SOURCE_DIR NATIVE_WHORLCONV SCRATCH_DIR
set -euo pipefail
source_dir=$1
native=$2
scratch=$3

cd "$source_dir"
# Fails, naming what is missing, without the cross compiler or qemu.
bash scripts/build.sh aarch64
start=$SECONDS
ctest --preset aarch64 --parallel 2 --no-tests=error

arm=(qemu-aarch64-static build/aarch64/tools/whorlconv/whorlconv)
rm -rf "$scratch"
mkdir -p "$scratch"
"$native" samples/fingerprint.wsq "$scratch/native.pgm"
"$native" samples/fingerprint.pgm "$scratch/native.wsq"
for level in neon scalar; do
  WHORLKIT_SIMD=$level "${arm[@]}" samples/fingerprint.wsq "$scratch/$level.pgm"
  WHORLKIT_SIMD=$level "${arm[@]}" samples/fingerprint.pgm "$scratch/$level.wsq"
  cmp "$scratch/native.pgm" "$scratch/$level.pgm"
  cmp "$scratch/native.wsq" "$scratch/$level.wsq"
done
echo "aarch64 WSQ tests and whorlconv under qemu: $((SECONDS - start)) s"
