#!/usr/bin/env python3
"""Checks Kdenlive's effect files of the pack against what MLT itself reports of each filter.

Every file must parse, name the frei0r.<name> service that melt knows (melt -query), carry
"Glitch" in its name and the effect's description, and list the filter's parameters in order: by
index, animated, 0 to 100 % over MLT's 0 to 1, with MLT's title and default and a comment; the
last, "Seed", MLT's one string parameter, as a whole number field from 0 to 4294967295.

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
    if "Glitch" not in title or effect not in title:
        fail(effect, f"its name \"{title}\" lacks Glitch or {effect}")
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
        where = f"parameter {index}"
        attributes = {key: parameter.get(key) for key in
                      ("type", "name", "min", "max", "factor")}
        wanted = {"type": "animated", "name": reported["identifier"], "min": "0", "max": "100",
                  "factor": "100"}
        if reported.get("type") == "string":
            wanted = {"type": "constant", "name": reported["identifier"], "min": "0",
                      "max": "4294967295", "factor": None}
            if reported.get("title") != "Seed" or index + 1 != len(expected):
                fail(effect, f"{where} is a string parameter other than the last one, Seed")
        if attributes != wanted:
            fail(effect, f"{where} has {attributes}, expected {wanted}")
        if parameter.findtext("name") != reported.get("title"):
            fail(effect, f"{where} is named {parameter.findtext('name')!r}, melt says "
                         f"{reported.get('title')!r}")
        if not (parameter.findtext("comment") or "").strip():
            fail(effect, f"{where} has no comment")
        try:
            default_differs = abs(float(parameter.get("default")) - float(reported["default"])) > 1e-6
        except (TypeError, ValueError, KeyError):
            default_differs = True
        if default_differs:
            fail(effect, f"{where} defaults to {parameter.get('default')}, melt says "
                         f"{reported.get('default')}")
        if parameter.get("decimals") is None:
            fail(effect, f"{where} has no decimals")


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
