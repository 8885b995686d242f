#!/usr/bin/env bash
# Fails when the portable program imports a glibc symbol newer than 2.34 or needs a
# library that not every x86-64 X11 desktop has. The portable build runs it after
# linking.
#   scripts/check-portable-imports.sh PROGRAM
set -euo pipefail
program=$1
floor=2.34
# libc, libm and the loader; libX11, its extensions and libxcb; libGL (glvnd).
allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libX11\.so\.6|libX11-xcb\.so\.1|libXi\.so\.6|libXext\.so\.6|libxcb\.so\.1|libGL\.so\.1)$'

status=0
newest=$(objdump -T "$program" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -Vu | tail -n 1)
if [ "$(printf '%s\n%s\n' "$newest" "$floor" | sort -V | tail -n 1)" != "$floor" ]; then
  echo "check-portable-imports: $program imports glibc $newest symbols (floor $floor):" >&2
  objdump -T "$program" | awk -v f="$floor" '/GLIBC_/ { print }' |
    grep -v -E "GLIBC_($(printf '%s' "$floor" | sed 's/\./\\./g')|2\.([0-9]|[12][0-9]|3[0-3])(\.[0-9]+)?)\)" >&2 || true
  status=1
fi
for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  if ! [[ "$library" =~ $allowed ]]; then
    echo "check-portable-imports: $program needs $library, which not every desktop has" >&2
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "check-portable-imports: glibc <= $floor, system libraries only"
exit "$status"
