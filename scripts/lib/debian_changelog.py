#!/usr/bin/python3
"""Writes the Debian changelog of the packages from CHANGELOG.md.

CHANGELOG.md has one "## X.Y.Z" section per version, newest first, each a
paragraph and "- " items. Every section becomes a changelog entry whose
items are its paragraphs and list items, rewrapped to Debian's layout.
The newest entry carries VERSION (which may carry a suffix, such as the
development CA's) and the date DATES gives it; older ones the dates given
for their versions, so the file is the same whenever it is written.

  debian_changelog.py CHANGELOG.md VERSION MAINTAINER VERSION=EPOCH...
"""
import datetime
import email.utils
import re
import sys
import textwrap


def sections(text):
    """[(version, [item text, ...])] in the file's order."""
    result = []
    items = None
    for line in text.splitlines():
        heading = re.match(r"^## (\d+\.\d+\.\d+)\s*$", line)
        if heading:
            items = []
            result.append((heading.group(1), items))
            continue
        if items is None or line.startswith("#"):
            continue
        stripped = line.strip()
        if not stripped:
            if items and items[-1] is not None:
                items.append(None)  # a blank line ends a paragraph
            continue
        if stripped.startswith("- "):
            items.append(stripped[2:])
        elif items and items[-1] is not None:
            items[-1] += " " + stripped
        else:
            items.append(stripped)
    return [(version, [i for i in items if i]) for version, items in result]


def entry(package_version, items, maintainer, epoch):
    lines = [f"taviksat ({package_version}) stable; urgency=medium", ""]
    for item in items:
        item = item.replace("`", "")
        lines += textwrap.wrap(item, width=78, initial_indent="  * ", subsequent_indent="    ",
                               break_on_hyphens=False, break_long_words=False)
    date = email.utils.format_datetime(datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc))
    lines += ["", f" -- {maintainer}  {date}", ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    source, version, maintainer = sys.argv[1:4]
    dates = dict(arg.split("=", 1) for arg in sys.argv[4:])
    found = sections(open(source, encoding="utf-8").read())
    if not found:
        sys.exit(f"{source}: no '## X.Y.Z' section")
    upstream = re.match(r"^\d+\.\d+\.\d+", version).group(0)
    if found[0][0] != upstream:
        sys.exit(f"{source}: the newest section is {found[0][0]}, the package is {upstream}")
    out = []
    for index, (section_version, items) in enumerate(found):
        if section_version not in dates:
            sys.exit(f"no date given for {section_version}")
        shown = version if index == 0 else section_version
        out.append(entry(shown, items, maintainer, int(dates[section_version])))
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
