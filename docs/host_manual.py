#!/usr/bin/env python3
"""docs/host.md as the manual page duvak_host(3): one text, two forms.

    host_manual.py HOST_MD OUT VERSION

The Markdown is the small part this page uses: "# " the title, "## " and
"### " sections, paragraphs, "- " lists, ``` blocks and | tables, `code`
in text. Anything else is refused, so that the page never loses a part.
"""
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e")
    return re.sub(r"`([^`]*)`", lambda m: "\\fB" + m.group(1) + "\\fR", text)


def line_start(text):
    return "\\&" + text if text[:1] in (".", "'") else text


def convert(lines, version):
    out = []
    paragraph = []
    i = 0

    def heading(text):
        while out and out[-1] == ".PP":
            out.pop()
        out.append(text)

    def flush():
        if paragraph:
            out.append(line_start(escape(" ".join(paragraph))))
            paragraph.clear()

    while i < len(lines):
        line = lines[i].rstrip("\n")
        if line.startswith("# "):
            out.append(f'.TH DUVAK_HOST 3 "" "duvak {version}" "duvak host interface"')
        elif line.startswith("## "):
            flush()
            heading(".SH " + line[3:].upper())
        elif line.startswith("### "):
            flush()
            heading(".SS " + escape(line[4:]))
        elif line.startswith("```"):
            flush()
            if not out[-1].startswith((".SH", ".SS", ".PP")):
                out.append(".PP")
            out.append(".nf")
            i += 1
            while not lines[i].startswith("```"):
                out.append(line_start(lines[i].rstrip("\n").replace("\\", "\\e")))
                i += 1
            out.append(".fi")
        elif line.startswith("|"):
            flush()
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
                if not all(re.fullmatch(r"-+", c) for c in cells):
                    rows.append(cells)
                i += 1
            i -= 1
            for n, cells in enumerate(rows):
                out.append(".TP")
                out.append(line_start(escape(cells[0])))
                out.append(line_start(escape(" ".join(cells[1:]))))
        elif line.startswith("- "):
            flush()
            item = [line[2:]]
            while i + 1 < len(lines) and lines[i + 1].startswith("  "):
                i += 1
                item.append(lines[i].strip())
            out.append('.IP \\(bu 2')
            out.append(line_start(escape(" ".join(item))))
        elif not line.strip():
            flush()
            if out and out[-1] not in (".PP",) and not out[-1].startswith((".SH", ".SS", ".TH")):
                out.append(".PP")
        elif line.startswith(("#", ">", "*", "1.")):
            raise SystemExit(f"host_manual.py: line {i + 1}: not a form this page uses: {line}")
        else:
            paragraph.append(line.strip())
        i += 1
    flush()
    return "\n".join(out) + "\n"


def main():
    source, target, version = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        page = convert(f.readlines(), version)
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
