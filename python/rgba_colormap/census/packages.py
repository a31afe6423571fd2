"""The packages and their relations, as the Packages index gives them: who
depends on a toolkit, what a task brings, and a package's siblings of its
source package."""

from __future__ import annotations

import re
from typing import Iterable, Mapping

from debian import deb822

from .toolkits import LIBRARY_SECTIONS, Toolkit

# apt's order of preference among a virtual package's providers.
PRIORITIES = {"required": 5, "important": 4, "standard": 3, "optional": 2, "extra": 1}


def relations(fields: Mapping[str, str], *names: str) -> list[list[str]]:
    """The relations of the named fields, each a list of the names of its
    alternatives."""
    groups = []
    for name in names:
        value = fields.get(name, "")
        if value.strip():
            groups += [[relation["name"] for relation in group]
                       for group in deb822.PkgRelation.parse_relations(value)]
    return groups


def names_in(fields: Mapping[str, str], *names: str) -> set[str]:
    return {name for group in relations(fields, *names) for name in group}


def source_of(fields: Mapping[str, str]) -> str:
    return fields.get("Source", fields["Package"]).split()[0]


def tags(fields: Mapping[str, str]) -> set[str]:
    return {tag.strip() for tag in fields.get("Tag", "").replace("\n", " ").split(",") if tag.strip()}


def section(fields: Mapping[str, str]) -> str:
    return fields.get("Section", "").rpartition("/")[2]


def toolkit_packages(packages: Mapping[str, Mapping[str, str]], toolkit: Toolkit) -> dict[str, str]:
    """package -> how it reaches the toolkit ("libgtk2.0-0t64", "via ...")."""
    libraries = set(toolkit.libraries)
    direct = {}
    for name, fields in packages.items():
        found = names_in(fields, "Depends", "Pre-Depends") & libraries
        if found:
            # Of "libgtk2.0-0t64 | libgtk2.0-0", the one the release has.
            direct[name] = min(found, key=lambda lib: (lib not in packages, toolkit.libraries.index(lib)))
    how = dict(direct)
    if toolkit.bindings:
        bindings = {name for name in direct if is_binding(packages[name])}
        for name, fields in packages.items():
            through = sorted(names_in(fields, "Depends", "Pre-Depends") & bindings)
            if name not in how and through:
                how[name] = "via " + ",".join(through)
    return how


def is_binding(fields: Mapping[str, str]) -> bool:
    """A library that another language's programs use the toolkit through."""
    summary = fields["Description"]
    return section(fields) in LIBRARY_SECTIONS and (
        section(fields) == "introspection"
        or (re.search(r"\bgtk", summary, re.I) and re.search(r"\b(bindings?|wrappers?)\b", summary, re.I))
    )


def providers_of(packages: Mapping[str, Mapping[str, str]]) -> dict[str, list[str]]:
    providers = {}
    for name, fields in packages.items():
        for virtual in names_in(fields, "Provides"):
            providers.setdefault(virtual, []).append(name)
    return {virtual: sorted(names) for virtual, names in providers.items()}


def task_closure(packages: Mapping[str, Mapping[str, str]], providers: Mapping[str, list[str]],
                 task: str) -> set[str]:
    """The packages that installing task brings with its Depends and
    Recommends, as apt picks them (see the module's documentation)."""
    brought, queue, virtual = {task}, [task], []

    def satisfied(group):
        return any(alternative in brought or brought.intersection(providers.get(alternative, ()))
                   for alternative in group)

    while queue or virtual:
        if not queue:
            # A virtual package's provider, only once the real packages are
            # in: the task most often brings one of them itself.
            group = virtual.pop(0)
            if not satisfied(group):
                alternative = next(a for a in group if a in packages or providers.get(a))
                queue.append(min(providers[alternative], key=lambda name: (
                    -PRIORITIES.get(packages[name].get("Priority"), 0), name)))
                brought.add(queue[-1])
            continue
        name = queue.pop(0)
        for group in relations(packages[name], "Pre-Depends", "Depends", "Recommends"):
            if satisfied(group):
                continue
            first = next((a for a in group if a in packages or providers.get(a)), None)
            if first in packages:
                brought.add(first)
                queue.append(first)
            elif first is not None:
                virtual.append(group)
    return brought


def siblings_of(packages: Mapping[str, Mapping[str, str]], names: Iterable[str]) -> dict[str, list[str]]:
    """name -> the packages of its source package that it depends on,
    recommends, or that depend on or recommend it, less documentation and
    debugging symbols."""
    by_source = {}
    for name, fields in packages.items():
        by_source.setdefault(source_of(fields), []).append(name)
    relation = ("Pre-Depends", "Depends", "Recommends")
    found = {}
    for name in names:
        own = names_in(packages[name], *relation)
        found[name] = {
            other for other in by_source[source_of(packages[name])]
            if other != name and section(packages[other]) not in ("doc", "debug")
            and not re.search(r"-(doc|dbg|dbgsym)(-|$)", other)
            and (other in own or name in names_in(packages[other], *relation))}
    return found
