#!/usr/bin/env python3
"""Checks an i386 kernel-module object with readelf: ELF32 relocatable for
the 80386, the ".modinfo" entries, only R_386_32 and R_386_PC32
relocations, init_module and cleanup_module defined, and every imported
kernel symbol versioned with the checksum of the shared export table.

usage: check_module.py MODULE.o KSYMTAB [modinfo-entry...]"""
import re
import subprocess
import sys
import zlib


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True,
                          text=True).stdout


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    obj, ksymtab = sys.argv[1], sys.argv[2]
    wanted = sys.argv[3:] or ["kernel_version=2.2.9-19qnr", "using_checksums=1"]
    errors = []

    header = readelf("-h", obj)
    for want in ("ELF32", "REL (Relocatable file)", "Intel 80386"):
        if want not in header:
            errors.append("not an ELF32 i386 relocatable object (%s missing)" % want)

    modinfo = re.findall(r"\]\s+(\S.*)$", readelf("-p", ".modinfo", obj), re.M)
    for entry in wanted:
        if entry not in modinfo:
            errors.append(".modinfo lacks %r (has %r)" % (entry, modinfo))

    types = set(re.findall(r"\b(R_386_\w+)", readelf("-r", obj)))
    if not types or types - {"R_386_32", "R_386_PC32"}:
        errors.append("relocation types other than R_386_32/R_386_PC32: %s" % sorted(types))

    table = {}
    for line in open(ksymtab):
        if line.strip() and not line.startswith("#"):
            name, crc = line.split()
            table[name] = crc

    defined, undefined = set(), set()
    for line in readelf("-s", obj).splitlines():
        f = line.split()
        if len(f) < 8 or not f[0].endswith(":"):
            continue
        name = f[7]
        if f[6] == "UND":
            if name:
                undefined.add(name)
        elif f[4] == "GLOBAL":
            defined.add(name)
    for entry in ("init_module", "cleanup_module"):
        if entry not in defined:
            errors.append("%s is not defined" % entry)
    for name in sorted(undefined):
        if name == "__this_module":  # the loader's own, not a kernel export
            continue
        m = re.fullmatch(r"(.+)_R([0-9a-f]{8})", name)
        if not m:
            errors.append("unversioned import %s" % name)
            continue
        base, crc = m.groups()
        if table.get(base) != crc:
            errors.append("%s: not in the export table with that checksum" % name)
        if "%08x" % zlib.crc32(base.encode()) != crc:
            errors.append("%s: checksum is not the CRC-32 of %s" % (name, base))

    for e in errors:
        print("check_module: %s: %s" % (obj, e), file=sys.stderr)
    if not errors:
        print("check_module: %s: %d versioned imports, relocations %s, modinfo %s" %
              (obj, len(undefined) - ("__this_module" in undefined), sorted(types), modinfo))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
