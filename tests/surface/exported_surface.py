#!/usr/bin/env python3
"""Checks what a shipping library exports: every dynamic symbol it defines is
one of ours (the broker's ABI namespace or a module's namespace), carries the
library's version node, and an internal (detail) name appears only if the
installed headers name it, so that tests never widen the interface.

usage: exported_surface.py --headers DIR... -- LIBRARY:NODE...
"""
import pathlib
import re
import subprocess
import sys

OURS = re.compile(r"\b(smbroker_abi\d+|zOLTsm|zOLTcommon)::")
DETAIL = re.compile(r"\bdetail::(\w+)")


def dynamic_symbols(lib):
    """(mangled name, version) of every symbol the library defines."""
    out = subprocess.run(["readelf", "--dyn-syms", "--wide", lib], check=True,
                         capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        f = line.split()
        if len(f) < 8 or not f[0][:-1].isdigit() or f[6] == "UND" or f[3] == "SECTION":
            continue
        name, _, version = f[7].partition("@")
        if name:
            symbols.append((name, version.lstrip("@")))
    return symbols


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                         capture_output=True, text=True).stdout
    return out.splitlines()


def main(argv):
    split = argv.index("--")
    headers = [pathlib.Path(d) for d in argv[argv.index("--headers") + 1:split]]
    header_text = "\n".join(p.read_text() for d in headers for p in d.rglob("*")
                            if p.is_file())
    failures = 0
    for library in argv[split + 1:]:
        lib, node = library.rsplit(":", 1)
        symbols = [(n, v) for n, v in dynamic_symbols(lib) if n != node]
        plain = demangle([n for n, _ in symbols])
        bad = []
        detail = 0
        for (name, version), text in zip(symbols, plain):
            if version != node:
                bad.append(f"version {version or 'none'}: {text}")
            elif not OURS.search(text):
                bad.append(f"not ours: {text}")
            elif DETAIL.search(text):
                detail += 1
                hidden = [d for d in DETAIL.findall(text)
                          if not re.search(rf"\b{d}\b", header_text)]
                if hidden:
                    bad.append(f"internal, named in no installed header: {text}")
        print(f"{pathlib.Path(lib).name}: {len(symbols)} symbols exported under {node}: "
              f"{len(symbols) - len(bad)} of ours ({detail} of them name detail types of "
              f"the installed headers), {len(bad)} others")
        for b in bad[:20]:
            print("  " + b)
        failures += len(bad)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
