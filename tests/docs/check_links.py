#!/usr/bin/env python3
"""Checks the links between the project's Markdown files.

Usage: check_links.py [SOURCE_DIR]   (default: the folder two levels above this script)

Scans README.md, CONTRIBUTING.md, CHANGELOG.md and docs/*.md for relative links and images,
[text](path), ![alt](path) and reference definitions [name]: path, outside code blocks and code
spans. Links with a scheme (http:, https:, mailto: ...) are not followed. Each target must exist,
relative to the file that links to it (or to SOURCE_DIR for a path starting with /). A #anchor,
alone or after a Markdown file, must be one that a heading of the target produces, by the rule
GitHub names headings with: the heading's text in lower case, every character that is not a
letter, a digit, an underscore, a hyphen or a space removed, each space turned into a hyphen, and
-1, -2 ... added to the second and later headings of the same name.

Prints one line per broken link, FILE:LINE: message, and exits with 1 when there is any.
"""

import os
import re
import sys
import unicodedata
import urllib.parse

SCANNED = ["README.md", "CONTRIBUTING.md", "CHANGELOG.md"]
SCANNED_FOLDER = "docs"

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
LIST_ITEM = re.compile(r"^( *)([-*+]|\d+[.)])( +)\S")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[([^\]]+)\]:[ \t]*(<[^>]*>|\S+)")
HTML_ANCHOR = re.compile(r"<a\s[^>]*?(?:name|id)\s*=\s*[\"']([^\"']+)[\"']", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def indentation(line):
    return len(line) - len(line.lstrip(" "))


def prose_lines(text):
    """The file's lines with code blocks blanked out: a list of (line number, text)."""
    result = []
    fence = None  # the opening fence while inside a fenced block
    list_indent = 0  # where the content of the innermost list item starts
    previous_blank = True
    in_indented_code = False
    for number, line in enumerate(text.split("\n"), start=1):
        line = line.expandtabs(4)
        if fence is not None:
            match = FENCE.match(line)
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence):
                fence = None
            result.append((number, ""))
            continue
        match = FENCE.match(line[list_indent:] if indentation(line) >= list_indent else line)
        if match:
            fence = match.group(1)
            result.append((number, ""))
            previous_blank = False
            continue
        blank = line.strip() == ""
        if blank:
            result.append((number, ""))
            previous_blank = True
            continue
        indent = indentation(line)
        if in_indented_code and indent >= list_indent + 4:
            result.append((number, ""))
            previous_blank = False
            continue
        in_indented_code = False
        if previous_blank and indent >= list_indent + 4:
            in_indented_code = True
            result.append((number, ""))
            previous_blank = False
            continue
        item = LIST_ITEM.match(line)
        if item:
            list_indent = len(item.group(1)) + len(item.group(2)) + len(item.group(3))
        elif previous_blank and indent < list_indent:
            list_indent = 0 if indent < 2 else indent
        result.append((number, line))
        previous_blank = False
    return result


def without_code_spans(line):
    """The line with every inline code span replaced by spaces of the same length."""
    out = []
    i = 0
    while i < len(line):
        if line[i] == "`":
            run = len(line[i:]) - len(line[i:].lstrip("`"))
            ticks = line[i:i + run]
            end = line.find(ticks, i + run)
            while end != -1 and end + run < len(line) and line[end + run] == "`":
                end = line.find(ticks, end + run + 1)
            if end == -1:
                out.append(ticks)
                i += run
                continue
            out.append(" " * (end + run - i))
            i = end + run
        else:
            out.append(line[i])
            i += 1
    return "".join(out)


def link_destinations(line):
    """Every inline link or image destination in a line (code spans already removed)."""
    found = []
    start = 0
    while True:
        at = line.find("](", start)
        if at == -1:
            return found
        i = at + 2
        while i < len(line) and line[i] in " \t":
            i += 1
        if i < len(line) and line[i] == "<":
            end = line.find(">", i)
            if end != -1:
                found.append(line[i + 1:end])
            start = i + 1
            continue
        depth = 0
        j = i
        while j < len(line):
            c = line[j]
            if c == "\\" and j + 1 < len(line):
                j += 2
                continue
            if c in " \t":
                break
            if c == "(":
                depth += 1
            elif c == ")":
                if depth == 0:
                    break
                depth -= 1
            j += 1
        if j > i:
            found.append(line[i:j])
        start = j if j > at + 2 else at + 2


def heading_text(markdown):
    """The text a heading shows: its inline Markdown and HTML left out."""
    text = re.sub(r"!\[([^\]]*)\]\([^)]*\)", "", markdown)  # images show no text
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)  # links show their text
    text = re.sub(r"\[([^\]]*)\]\[[^\]]*\]", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"\\(.)", r"\1", text)
    return text.strip()


def slug(text):
    """GitHub's anchor for a heading's text, before duplicates are numbered."""
    kept = []
    for c in text.lower():
        category = unicodedata.category(c)
        if c in "-_ " or category[0] in "LN" or category[0] == "M":
            kept.append(c)
    return "".join(kept).replace(" ", "-")


def anchors_of(text):
    """Every anchor the headings (and HTML anchors) of a Markdown file produce."""
    anchors = set()
    counts = {}
    lines = prose_lines(text)

    def add(heading):
        base = slug(heading_text(heading))
        count = counts.get(base, 0)
        counts[base] = count + 1
        anchors.add(base if count == 0 else "%s-%d" % (base, count))

    for position, (_, line) in enumerate(lines):
        for name in HTML_ANCHOR.findall(line):
            anchors.add(name)
        match = ATX_HEADING.match(line)
        if match:
            add(match.group(2) or "")
            continue
        following = lines[position + 1][1] if position + 1 < len(lines) else ""
        if (line.strip() and SETEXT_UNDERLINE.match(following) and indentation(line) < 4
                and not LIST_ITEM.match(line) and not SETEXT_UNDERLINE.match(line)):
            previous = lines[position - 1][1] if position > 0 else ""
            if not previous.strip():  # a one-line paragraph: the heading's text
                add(line.strip())
    return anchors


class Checker:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.anchor_cache = {}
        self.problems = []

    def anchors(self, path):
        if path not in self.anchor_cache:
            with open(path, encoding="utf-8") as f:
                self.anchor_cache[path] = anchors_of(f.read())
        return self.anchor_cache[path]

    def report(self, path, number, message):
        self.problems.append("%s:%d: %s" % (os.path.relpath(path, self.root), number, message))

    def check_file(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        lines = prose_lines(text)
        for number, line in lines:
            destinations = []
            definition = REFERENCE_DEFINITION.match(line)
            if definition:
                destinations.append(definition.group(2).strip("<>"))
            destinations += link_destinations(without_code_spans(line))
            for destination in destinations:
                self.check_link(path, number, destination)

    def check_link(self, path, number, destination):
        if not destination or SCHEME.match(destination):
            return
        target, _, anchor = destination.partition("#")
        target = urllib.parse.unquote(target.split("?", 1)[0])
        anchor = urllib.parse.unquote(anchor)
        if target == "":
            resolved = path
        elif target.startswith("/"):
            resolved = os.path.join(self.root, target.lstrip("/"))
        else:
            resolved = os.path.join(os.path.dirname(path), target)
        resolved = os.path.normpath(resolved)
        if not os.path.exists(resolved):
            self.report(path, number, "link to %s: no such file" % destination)
            return
        if not anchor:
            return
        if not (os.path.isfile(resolved) and resolved.lower().endswith(".md")):
            self.report(path, number, "link to %s: an anchor into a file that is not Markdown"
                        % destination)
            return
        if anchor not in self.anchors(resolved):
            self.report(path, number, "link to %s: no heading of %s makes the anchor #%s"
                        % (destination, os.path.relpath(resolved, self.root), anchor))

    def scanned_files(self):
        files = [os.path.join(self.root, name) for name in SCANNED]
        folder = os.path.join(self.root, SCANNED_FOLDER)
        if os.path.isdir(folder):
            files += sorted(os.path.join(folder, name) for name in os.listdir(folder)
                            if name.endswith(".md"))
        return [f for f in files if os.path.isfile(f)]


def main(argv):
    if len(argv) > 2:
        print("usage: check_links.py [SOURCE_DIR]", file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), "..", "..")
    checker = Checker(root)
    files = checker.scanned_files()
    if not files:
        print("check_links.py: no Markdown files to check in %s" % root, file=sys.stderr)
        return 1
    for path in files:
        checker.check_file(path)
    for problem in checker.problems:
        print(problem)
    if checker.problems:
        print("%d broken link(s)" % len(checker.problems))
        return 1
    print("links of %d Markdown files checked" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
