"""The document model's schema, loaded from its JSON table and checked.

Everything the generator derives (full field orders, class order in the header, C++ types)
comes from here, so the checks that keep the generated code sound live in one place.
"""

import json
import re

PRIMITIVES = [
    "Int", "Bool", "Double", "String", "Token", "Ref",
    "Color", "Point", "Rectangle", "Transform", "Text", "SimpleSelector",
]

HOLDINGS_OF_VALUES = {"one", "optional", "array"}
HOLDINGS_OF_SUMS = {"owned", "optional owned", "array of owned"}


class SchemaError(Exception):
    pass


class Field:
    def __init__(self, owner, data):
        self.owner = owner
        self.name = data["name"]
        self.type = data["type"]
        self.holding = data.get("holding", "one")
        self.required = bool(data.get("required", False))
        self.feature = int(data.get("feature", 0))
        self.default = data.get("default")
        if self.feature not in (0, 1):
            raise SchemaError(f"{owner.name}.{self.name}: feature must be 0 or 1")

    @property
    def accessor(self):
        return self.name[0].upper() + self.name[1:]

    @property
    def member(self):
        return "m_" + self.name

    @property
    def flag(self):
        return "m_" + self.name + "Present"


class Type:
    """A class of the model: mixin, record, sum, constructor or unknown constructor."""

    def __init__(self, kind, name, includes, fields):
        self.kind = kind
        self.name = name
        self.includes = list(includes)
        self.fields = [Field(self, f) for f in fields]
        self.type_name = None      # class-level GetTypeName, where the type has one
        self.style = None          # element name of its style rules, "constructor" for a sum
        self.sum = None            # for constructors and unknown classes
        self.number = None         # constructor number
        self.ext = False           # class-level feature 1
        self.constructors = []     # for sums

    @property
    def bases(self):
        """Direct base classes in declaration order."""
        if self.kind in ("constructor", "unknown"):
            extra = ["BasicUnknownConstructor"] if self.kind == "unknown" else []
            return [self.sum.name] + self.includes + extra
        if self.kind == "sum":
            return ["BasicSum"] + self.includes
        return list(self.includes)


def enum_identifier(value):
    parts = [p for p in re.split(r"[^A-Za-z0-9]+", value) if p]
    out = ""
    for part in parts:
        if out and out[-1].isdigit() and part[0].isdigit():
            out += "_"
        out += part[0].upper() + part[1:]
    return "k" + out


class Enum:
    def __init__(self, data):
        self.name = data["name"]
        self.values = [(v[0], int(v[1])) for v in data["values"]]
        self.identifiers = [enum_identifier(v[0]) for v in self.values]
        names = [v[0] for v in self.values]
        if len(set(names)) != len(names):
            raise SchemaError(f"{self.name}: duplicate value names")
        if len(set(self.identifiers)) != len(self.identifiers) or "kUnknown" in self.identifiers:
            raise SchemaError(f"{self.name}: value names do not give distinct identifiers")

    def identifier_of(self, value_name):
        for (name, _), ident in zip(self.values, self.identifiers):
            if name == value_name:
                return ident
        raise SchemaError(f"{self.name} has no value {value_name!r}")


class Schema:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.enums = [Enum(e) for e in data["enums"]]
        self.mixins = []
        self.records = []
        self.sums = []
        self.constructors = []
        self.unknowns = []
        self.types = {}

        for m in data["mixins"]:
            self._add(Type("mixin", m["name"], m["includes"], m["fields"]))
        for r in data["records"]:
            t = Type("record", r["name"], r["includes"], r["fields"])
            t.type_name = r["typeName"]
            t.style = r.get("style")
            self._add(t)
        for s in data["sums"]:
            t = Type("sum", s["name"], s["includes"], s["fields"])
            t.style = s.get("style")
            self._add(t)
            for number, c in enumerate(s["constructors"]):
                ct = Type("constructor", c["class"], c["includes"], c["fields"])
                ct.type_name = c["name"]
                ct.sum = t
                ct.number = number
                ct.ext = bool(c.get("ext", False))
                t.constructors.append(ct)
                self._add(ct)
            u = Type("unknown", "Unknown" + t.name, [], [])
            u.sum = t
            u.number = len(t.constructors)
            t.unknown = u
            self._add(u)
        self.enum_by_name = {e.name: e for e in self.enums}
        self._check()

    def _add(self, t):
        if t.name in self.types or t.name in PRIMITIVES:
            raise SchemaError(f"type {t.name} defined twice")
        self.types[t.name] = t
        {"mixin": self.mixins, "record": self.records, "sum": self.sums,
         "constructor": self.constructors, "unknown": self.unknowns}[t.kind].append(t)

    # What a field's type name stands for.
    def kind_of(self, type_name):
        if type_name in PRIMITIVES:
            return "primitive"
        if type_name in self.enum_by_name:
            return "enum"
        t = self.types.get(type_name)
        if t is None:
            raise SchemaError(f"unknown type {type_name}")
        if t.kind not in ("record", "sum"):
            raise SchemaError(f"{type_name} ({t.kind}) cannot be the type of a field")
        return t.kind

    def full_fields(self, t):
        """The full field order: each base's full order in declaration order, then its own."""
        out = []
        for base in t.bases:
            if base in ("BasicSum", "BasicUnknownConstructor"):
                continue
            out += self.full_fields(self.types[base])
        return out + t.fields

    def base_closure(self, t):
        out = []
        for base in t.bases:
            if base in ("BasicSum", "BasicUnknownConstructor"):
                continue
            out.append(base)
            out += self.base_closure(self.types[base])
        return out

    def _check(self):
        for t in self.types.values():
            for inc in t.includes:
                if inc not in self.types or self.types[inc].kind != "mixin":
                    raise SchemaError(f"{t.name} includes {inc}, which is not a mixin")
            closure = self.base_closure(t)
            if len(set(closure)) != len(closure):
                raise SchemaError(f"{t.name} reaches one base twice: {closure}")
            names = [f.name for f in self.full_fields(t)]
            if len(set(names)) != len(names):
                raise SchemaError(f"{t.name} has a field name twice: {names}")
            for f in t.fields:
                kind = self.kind_of(f.type)
                allowed = HOLDINGS_OF_SUMS if kind == "sum" else HOLDINGS_OF_VALUES
                if f.holding not in allowed:
                    raise SchemaError(f"{t.name}.{f.name}: holding {f.holding!r} does not fit a {kind}")
                if kind == "enum" and f.holding == "one" and f.default is None:
                    raise SchemaError(f"{t.name}.{f.name}: an enumeration field needs its default")
                if kind == "enum" and f.default is not None:
                    self.enum_by_name[f.type].identifier_of(f.default)

    # C++ spelling of a field's holder.
    def cpp_type(self, f):
        kind = self.kind_of(f.type)
        inner = f"std::unique_ptr<{f.type}>" if kind == "sum" else f.type
        return {
            "one": inner,
            "optional": f"std::optional<{inner}>",
            "array": f"std::vector<{inner}>",
            "owned": inner,
            "optional owned": f"std::optional<{inner}>",
            "array of owned": f"std::vector<{inner}>",
        }[f.holding]

    def cpp_default(self, f):
        """The in-class initialiser of a field, or '' for the type's own default."""
        if f.default is None or f.holding != "one":
            return ""
        kind = self.kind_of(f.type)
        if kind == "enum":
            return "{ " + f.type + "::" + self.enum_by_name[f.type].identifier_of(f.default) + " }"
        if f.type == "Double":
            return "{ " + repr(float(f.default)) + " }"
        if f.type == "Int":
            return "{ " + str(int(f.default)) + " }"
        if f.type == "Bool":
            return "{ " + ("true" if f.default else "false") + " }"
        if f.type in ("String", "Token", "Ref"):
            return "{ " + json.dumps(f.default) + " }"
        if f.type == "Text":
            return "{ Text{ {}, " + repr(float(f.default["width"])) + " } }"
        raise SchemaError(f"{f.owner.name}.{f.name}: no default form for {f.type}")

    def value_dependencies(self, t):
        """Classes that must be complete before t: its bases and the records it embeds."""
        deps = [b for b in t.bases if b in self.types]
        for f in t.fields:
            if self.kind_of(f.type) == "record":
                deps.append(f.type)
        return deps

    def header_order(self):
        """Every class after its bases and after the records it holds by value."""
        order, state = [], {}

        def visit(name):
            if state.get(name) == "done":
                return
            if state.get(name) == "visiting":
                raise SchemaError(f"records embed each other in a cycle through {name}")
            state[name] = "visiting"
            t = self.types[name]
            for dep in self.value_dependencies(t):
                visit(dep)
            state[name] = "done"
            order.append(t)

        for name in self.types:
            visit(name)
        return order
