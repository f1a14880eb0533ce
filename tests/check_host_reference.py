#!/usr/bin/env python3
"""Every name of duvak/host.h is in its reference, docs/host.md: each
function of the host runtime, each member of every struct (reserved bytes
aside), each status and constant; and the manual page made from it holds
them too. Usage: check_host_reference.py HOST_H HOST_MD MANUAL_PAGE"""
import re
import sys

header_path, reference_path, page_path = sys.argv[1:4]
header = open(header_path, encoding="utf-8").read()
header = re.sub(r"/\*.*?\*/", " ", header, flags=re.S)
reference = open(reference_path, encoding="utf-8").read()
page = open(page_path, encoding="utf-8").read().replace("\\fB", "").replace("\\fR", "")

names = set(re.findall(r"DUVAK_HOST_API\s+[^;]*?\b(duvak_\w+)\s*\(", header))
names |= {m for m in re.findall(r"#define\s+(DUVAK_\w+)", header)
          if m not in ("DUVAK_HOST_H", "DUVAK_CALL", "DUVAK_HOST_API", "DUVAK_CHECK")}
for body in re.findall(r"typedef struct \w+ \{(.*?)\}", header, flags=re.S):
    for declaration in body.split(";"):
        pointer = re.search(r"\(DUVAK_CALL\*\s*(\w+)\)", declaration)
        field = re.search(r"(\w+)\s*(\[[^\]]*\])?\s*$", declaration.strip())
        name = pointer.group(1) if pointer else field.group(1) if field else None
        if name and not name.startswith("reserved"):
            names.add(name)
names.add("DUVAK")

missing = sorted(n for n in names if not re.search(r"\b" + re.escape(n) + r"\b", reference))
lost = sorted(n for n in names if n not in missing and not re.search(r"\b" + re.escape(n) + r"\b", page))
if missing:
    print("docs/host.md does not name: " + " ".join(missing), file=sys.stderr)
if lost:
    print("the manual page lost: " + " ".join(lost), file=sys.stderr)
if missing or lost:
    sys.exit(1)
print("docs/host.md and duvak_host(3) name every name of duvak/host.h")
