#!/usr/bin/env python3
"""Checks Kdenlive's effect files of the pack against what MLT itself reports of each filter.

Every file must parse, name the frei0r.<name> service that melt knows (melt -query), carry
"Glitch" in its name after the effect's own word and the effect's description, and list the
filter's parameters in order: by index, labelled by what it controls, as a slider, check box or
list (check_parameter), with MLT's default; the last, "Seed", as a whole number field from 0 to
2147483647 (an int).

Usage: check_kdenlive_effects.py EFFECTS_DIR EFFECT...   (FREI0R_PATH names the filters' folder)
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

failures = []


def fail(effect, message):
    failures.append(f"{effect}: {message}")


def query_mlt(service):
    """The parameters melt reports for a filter: a list of dicts of their scalar fields."""
    result = subprocess.run(["melt", "-query", f"filter={service}"], capture_output=True,
                            text=True, timeout=60, check=False)
    text = result.stdout
    if "identifier: " + service not in text:
        return None, text
    parameters = []
    for block in re.split(r"\n  - ", text.split("\nparameters:", 1)[-1])[1:]:
        fields = dict(re.findall(r"^\s*(\w+): (.*)$", block, re.M))
        parameters.append({key: value.strip('"') for key, value in fields.items()})
    return parameters, text


def check(effects_dir, effect):
    name = effect.lower()
    service = "frei0r." + name
    path = os.path.join(effects_dir, f"frei0r_{name}.xml")
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        fail(effect, f"{path} does not parse: {error}")
        return
    if root.tag != "effect" or root.get("tag") != service or root.get("id") != service:
        fail(effect, f"the effect element names {root.get('tag')}/{root.get('id')}, not {service}")
    if root.get("type") != "video":
        fail(effect, "not a video effect")
    title = root.findtext("name") or ""
    # The effect's own word first: Kdenlive's effect stack cuts a long name short.
    if "Glitch" not in title or not title.startswith(effect):
        fail(effect, f"its name \"{title}\" lacks Glitch or does not start with {effect}")
    description = root.findtext("description") or ""
    if len(description) < 20:
        fail(effect, f"description \"{description}\" is missing or terse")

    expected, listing = query_mlt(service)
    if expected is None:
        fail(effect, f"melt has no {service}:\n{listing}")
        return
    parameters = root.findall("parameter")
    if len(parameters) != len(expected):
        fail(effect, f"{len(parameters)} parameters, melt reports {len(expected)}")
    for index, (parameter, reported) in enumerate(zip(parameters, expected)):
        check_parameter(effect, index, parameter, reported, index + 1 == len(expected))


def check_parameter(effect, index, parameter, reported, last):
    """One parameter against melt's report of it: by index; labelled by what it controls, with
    melt's title (the parameter's own name) in its comment; a slider of 0 to 100 % over MLT's 0
    to 1 stopping within it, a check box, a list of values within 0 to 1 that holds the default,
    or for the last, "Seed" (MLT's one string parameter), a whole number field."""
    where = f"parameter {index} ({reported.get('title')})"
    kind = parameter.get("type")
    if parameter.get("name") != reported["identifier"]:
        fail(effect, f"{where} is set by {parameter.get('name')!r}, not its index")
    label = parameter.findtext("name") or ""
    comment = parameter.findtext("comment") or ""
    if reported.get("type") == "string":
        wanted = {"type": "constant", "min": "0", "max": "2147483647", "decimals": "0",
                  "default": "1"}
        got = {key: parameter.get(key) for key in wanted}
        if got != wanted or label != "Seed" or not last:
            fail(effect, f"{where}: the seed should be the last, a whole number field: {got}")
        return
    if not label or len(comment) < 10 or f"({reported.get('title')})" not in comment:
        fail(effect, f"{where} needs a label and a comment naming {reported.get('title')!r}")
    try:
        default = float(parameter.get("default"))
        reported_default = float(reported["default"])
    except (TypeError, ValueError, KeyError):
        fail(effect, f"{where} has no default")
        return
    if kind == "animated":
        try:
            low, high = float(parameter.get("min")), float(parameter.get("max"))
        except (TypeError, ValueError):
            fail(effect, f"{where} has no range")
            return
        if parameter.get("factor") != "100" or not 0 <= low < high <= 100:
            fail(effect, f"{where}: a slider must be 0 to 100 % over 0 to 1, not {low} to {high}")
        if abs(default - reported_default) > 1e-6 or parameter.get("decimals") is None:
            fail(effect, f"{where} defaults to {default}, melt says {reported_default}")
    elif kind == "bool":
        if parameter.get("default") not in ("0", "1"):
            fail(effect, f"{where}: a check box defaults to 0 or 1")
    elif kind == "list":
        values = [float(v) for v in (parameter.get("paramlist") or "").split(";") if v]
        names = (parameter.findtext("paramlistdisplay") or "").split(",")
        if len(values) < 2 or len(names) != len(values) or not all(0 <= v <= 1 for v in values):
            fail(effect, f"{where}: a list needs named values within 0 to 1")
        if default not in values or abs(default - reported_default) > 1e-6:
            fail(effect, f"{where} defaults to {default}, melt says {reported_default}, the "
                         f"list holds {values}")
    else:
        fail(effect, f"{where} is of type {kind!r}")


def main():
    effects_dir, effects = sys.argv[1], sys.argv[2:]
    files = sorted(os.listdir(effects_dir))
    expected_files = sorted(f"frei0r_{effect.lower()}.xml" for effect in effects)
    if files != expected_files:
        failures.append(f"{effects_dir} holds {files}, expected {expected_files}")
    for effect in effects:
        check(effects_dir, effect)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"{len(effects)} Kdenlive effect files match melt's filters")
    return 0


if __name__ == "__main__":
    sys.exit(main())
