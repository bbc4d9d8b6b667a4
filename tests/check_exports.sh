#!/bin/sh
# Fails unless the library exports exactly the symbols named (plugMain when none is named).
#   check_exports.sh [--objdump OBJDUMP] LIBRARY [SYMBOL ...]
# An ELF library is read through its dynamic symbol table, a Windows DLL through its export name
# table (with the objdump given, by default the one found as objdump), where a 32-bit __stdcall
# export would show any decoration the .def file failed to remove; a 32-bit DLL's plugMain must
# also return as __stdcall does.
set -eu
objdump=objdump
if [ "$1" = "--objdump" ]; then
  objdump=$2
  shift 2
fi
library=$1
shift
[ $# -gt 0 ] || set -- plugMain
expected=$(printf '%s\n' "$@" | sort -u)
windows=false
if [ "$(head -c 2 "$library")" = "MZ" ]; then
  windows=true
  defined=$("$objdump" -p "$library" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' |
    sort -u)
else
  defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort -u)
fi
if [ "$defined" != "$expected" ]; then
  echo "$library exports:"
  echo "$defined"
  echo "instead of:"
  echo "$expected"
  exit 1
fi
if $windows && [ "$expected" = plugMain ] && "$objdump" -f "$library" | grep -q 'pei-i386'; then
  # 32-bit Windows hosts call plugMain as __stdcall: every return must remove the three 4-byte
  # arguments from the stack. Read from the code, since a host that survives a wrong return
  # (its stack pointer restored from the frame pointer) would not show it.
  returns=$("$objdump" -d "$library" |
    awk '/<_plugMain@12>:$/ { inside = 1; next } inside && /^$/ { exit } inside && /\tret/')
  if [ -z "$returns" ] || echo "$returns" | grep -qv 'ret  *\$0xc$'; then
    echo "$library: plugMain does not return as __stdcall:"
    echo "${returns:-(no _plugMain@12 found)}"
    exit 1
  fi
  echo "$library exports plugMain only, as __stdcall"
  exit 0
fi
echo "$library exports $* only"
