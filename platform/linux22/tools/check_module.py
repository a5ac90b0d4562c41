#!/usr/bin/env python3
"""Checks an i386 kernel-module object with readelf: ELF32 relocatable for
the 80386, the ".modinfo" entries, only R_386_32 and R_386_PC32
relocations, init_module and cleanup_module defined, every imported symbol
versioned with the checksum of an export table (the kernel's, or another
module's given with --table), and every symbol the module exports in
__ksymtab versioned from its own table (--exports).

usage: check_module.py MODULE.o KSYMTAB [--table T]... [--exports T]
                       [--import NAME]... [--no-import NAME]... [modinfo-entry...]

--import and --no-import name kernel symbols (without version) that the
module must or must not import."""
import argparse
import re
import subprocess
import sys
import zlib


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True,
                          text=True).stdout


def read_table(path):
    table = {}
    for line in open(path):
        if line.strip() and not line.startswith("#"):
            name, crc = line.split()
            table[name] = crc
    return table


def versioned(name, table, what, errors):
    """The unversioned name of name_R<crc>, checked against the table."""
    m = re.fullmatch(r"(.+)_R([0-9a-f]{8})", name)
    if not m:
        errors.append("unversioned %s %s" % (what, name))
        return None
    base, crc = m.groups()
    if table.get(base) != crc:
        errors.append("%s %s: not in the export table with that checksum" % (what, name))
    if "%08x" % zlib.crc32(base.encode()) != crc:
        errors.append("%s %s: checksum is not the CRC-32 of %s" % (what, name, base))
    return base


def ksymtab_exports(obj):
    """Symbols named by the value words of __ksymtab's entries."""
    names, inside = [], False
    for line in readelf("-r", obj).splitlines():
        if line.startswith("Relocation section"):
            inside = "'.rel__ksymtab'" in line
            continue
        f = line.split()
        if inside and len(f) >= 5 and re.fullmatch(r"[0-9a-f]+", f[0]):
            if int(f[0], 16) % 8 == 0:
                names.append(f[4])
    return names


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("module")
    ap.add_argument("ksymtab")
    ap.add_argument("modinfo", nargs="*")
    ap.add_argument("--table", action="append", default=[])
    ap.add_argument("--exports")
    ap.add_argument("--import", dest="imports", action="append", default=[])
    ap.add_argument("--no-import", dest="no_imports", action="append", default=[])
    a = ap.parse_intermixed_args()
    obj = a.module
    wanted = a.modinfo or ["kernel_version=2.2.9-19qnr", "using_checksums=1"]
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

    table = read_table(a.ksymtab)
    for extra in a.table:
        table.update(read_table(extra))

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
    imported = set()
    for name in sorted(undefined):
        if name == "__this_module":  # the loader's own, not a kernel export
            continue
        base = versioned(name, table, "import", errors)
        if base:
            imported.add(base)
    for name in a.imports:
        if name not in imported:
            errors.append("does not import %s" % name)
    for name in a.no_imports:
        if name in imported:
            errors.append("imports %s" % name)

    exported = ksymtab_exports(obj)
    if a.exports:
        own = read_table(a.exports)
        bases = set()
        for name in exported:
            if name not in defined:
                errors.append("__ksymtab names %s, which the module does not define" % name)
            base = versioned(name, own, "export", errors)
            if base:
                bases.add(base)
        for name in sorted(set(own) - bases):
            errors.append("%s is not exported" % name)
    elif exported:
        errors.append("exports %s without an export table to check them" % exported)

    for e in errors:
        print("check_module: %s: %s" % (obj, e), file=sys.stderr)
    if not errors:
        print("check_module: %s: %d versioned imports, %d exports, relocations %s, modinfo %s" %
              (obj, len(imported), len(exported), sorted(types), modinfo))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
