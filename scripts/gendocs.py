#!/usr/bin/env python3
"""Generates the provider's documentation pages in the registry's layout.

    python3 scripts/gendocs.py --provider build/terraform-provider-vorlad [--check]

The pages come from two inputs:
  - the schema Terraform reads from the built provider
    (`terraform providers schema -json`, run with a dev_overrides CLI
    configuration; `--schema <file>` reads a saved copy instead);
  - the example files: examples/provider/provider.tf,
    examples/resources/<type>/resource.tf (and import.sh when the resource
    can be imported), examples/data-sources/<type>/data-source.tf.

It writes docs/index.md, docs/resources/<name>.md and
docs/data-sources/<name>.md (<name> is the type without the "vorlad_"
prefix); other files under docs/ are left alone. With --check it writes
nothing and fails when a checked-in page differs from what it would write,
or when a page is missing or left over.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROVIDER_NAME = "vorlad"
SOURCE = "registry.terraform.io/vorla/vorlad"
BINARY = "terraform-provider-vorlad"

# The environment variables the provider reads, with the argument each one
# stands in for when the configuration leaves it out.
ENVIRONMENT = [
    ("VORLA_URL", "url"),
    ("VORLA_SESSION_TOKEN", "token"),
]


class GenError(Exception):
    pass


# ---------------------------------------------------------------- schema

def terraform_env(tmp, provider):
    """An environment whose CLI configuration points Terraform at `provider`."""
    provider_dir = os.path.dirname(os.path.abspath(provider))
    rc = os.path.join(tmp, "cli.tfrc")
    with open(rc, "w") as f:
        f.write('provider_installation {\n'
                '  dev_overrides {\n'
                '    "%s" = "%s"\n'
                '  }\n'
                '  direct {}\n'
                '}\n' % (SOURCE, provider_dir))
    env = dict(os.environ)
    env.update({
        "TF_CLI_CONFIG_FILE": rc,
        "CHECKPOINT_DISABLE": "1",
        "TF_IN_AUTOMATION": "1",
    })
    for k in ("TF_LOG", "TF_LOG_PATH", "TF_PLUGIN_CACHE_DIR"):
        env.pop(k, None)
    return env


REQUIRED_PROVIDERS = ('terraform {\n'
                      '  required_providers {\n'
                      '    %s = {\n'
                      '      source = "vorla/vorlad"\n'
                      '    }\n'
                      '  }\n'
                      '}\n' % PROVIDER_NAME)


def read_schema_from_provider(provider):
    if not os.access(provider, os.X_OK):
        raise GenError("%s is not an executable (build the provider first)" % provider)
    if shutil.which("terraform") is None:
        raise GenError("terraform is not on PATH")
    with tempfile.TemporaryDirectory(prefix="vorlad-gendocs-") as tmp:
        env = terraform_env(tmp, provider)
        config = os.path.join(tmp, "config")
        os.mkdir(config)
        with open(os.path.join(config, "main.tf"), "w") as f:
            f.write(REQUIRED_PROVIDERS)
        p = subprocess.run(["terraform", "providers", "schema", "-json"], cwd=config, env=env,
                           capture_output=True, text=True, timeout=120)
        if p.returncode != 0:
            raise GenError("terraform providers schema -json failed (exit %d):\n%s%s"
                           % (p.returncode, p.stdout, p.stderr))
        try:
            return json.loads(p.stdout)
        except ValueError as e:
            raise GenError("terraform providers schema -json printed no JSON: %s" % e)


def provider_schema(doc):
    schemas = doc.get("provider_schemas") or {}
    if SOURCE not in schemas:
        raise GenError("the schema holds no provider %s (it holds: %s)"
                       % (SOURCE, ", ".join(sorted(schemas)) or "none"))
    return schemas[SOURCE]


# ---------------------------------------------------------------- rendering

def type_name(t):
    """The reader's name of a Terraform type in the schema's JSON form."""
    if isinstance(t, str):
        return {"string": "String", "number": "Number", "bool": "Boolean",
                "dynamic": "Dynamic"}.get(t, t.capitalize())
    if isinstance(t, list) and t:
        kind = t[0]
        if kind in ("list", "set", "map"):
            return "%s of %s" % (kind.capitalize(), type_name(t[1]))
        if kind == "object":
            return "Object"
        if kind == "tuple":
            return "Tuple"
    raise GenError("unknown attribute type %r" % (t,))


NESTING = {"single": "Attributes", "list": "Attributes List", "set": "Attributes Set",
           "map": "Attributes Map"}
BLOCK_NESTING = {"single": "Block", "group": "Block", "list": "Block List",
                 "set": "Block Set", "map": "Block Map"}


def one_line(text):
    return " ".join((text or "").split())


def anchor(path):
    return "nestedatt--" + "--".join(path)


def block_anchor(path):
    return "nestedblock--" + "--".join(path)


def attribute_line(name, attr, path, nested_out):
    if "nested_type" in attr:
        nt = attr["nested_type"]
        mode = nt.get("nesting_mode", "single")
        if mode not in NESTING:
            raise GenError("unknown nesting mode %r of %s" % (mode, ".".join(path + [name])))
        kind = NESTING[mode]
        nested_out.append((path + [name], {"attributes": nt.get("attributes") or {}}, False))
    else:
        if "type" not in attr:
            raise GenError("attribute %s has neither type nor nested_type"
                           % ".".join(path + [name]))
        kind = type_name(attr["type"])
    flags = [kind]
    if attr.get("sensitive"):
        flags.append("Sensitive")
    if attr.get("deprecated"):
        flags.append("Deprecated")
    line = "- `%s` (%s)" % (name, ", ".join(flags))
    desc = one_line(attr.get("description"))
    if desc:
        line += " " + desc
    if "nested_type" in attr:
        line += " (see [below for nested schema](#%s))" % anchor(path + [name])
    return line


def block_line(name, bt, path, nested_out):
    mode = bt.get("nesting_mode", "single")
    if mode not in BLOCK_NESTING:
        raise GenError("unknown nesting mode %r of block %s" % (mode, ".".join(path + [name])))
    flags = [BLOCK_NESTING[mode]]
    if bt.get("min_items"):
        flags.append("Min: %d" % bt["min_items"])
    if bt.get("max_items"):
        flags.append("Max: %d" % bt["max_items"])
    block = bt.get("block") or {}
    nested_out.append((path + [name], block, True))
    line = "- `%s` (%s)" % (name, ", ".join(flags))
    desc = one_line(block.get("description"))
    if desc:
        line += " " + desc
    line += " (see [below for nested schema](#%s))" % block_anchor(path + [name])
    return line


def group_of(attr):
    if attr.get("required"):
        return "Required"
    if attr.get("optional"):
        return "Optional"
    if attr.get("computed"):
        return "Read-Only"
    raise GenError("attribute is neither required, optional nor computed")


def render_block(block, path, heading):
    """The lists of a block's attributes and nested blocks, grouped the way
    a reader fills them in, followed by the nested schemas."""
    out = []
    nested = []
    groups = {"Required": [], "Optional": [], "Read-Only": []}
    for name in sorted(block.get("attributes") or {}):
        attr = block["attributes"][name]
        try:
            group = group_of(attr)
        except GenError:
            raise GenError("attribute %s is neither required, optional nor computed"
                           % ".".join(path + [name]))
        groups[group].append(attribute_line(name, attr, path, nested))
    for name in sorted(block.get("block_types") or {}):
        bt = block["block_types"][name]
        group = "Required" if bt.get("min_items") else "Optional"
        groups[group].append(block_line(name, bt, path, nested))
    for group in ("Required", "Optional", "Read-Only"):
        if groups[group]:
            out.append("%s %s\n" % (heading, group))
            out.extend(groups[group])
            out.append("")
    for npath, nblock, is_block in nested:
        a = block_anchor(npath) if is_block else anchor(npath)
        out.append('<a id="%s"></a>' % a)
        out.append("%s Nested Schema for `%s`\n" % (heading, ".".join(npath)))
        out.extend(render_block(nblock, npath, heading))
    return out


def shown(path):
    """`path` as an error names it: relative to the tree when inside it."""
    rel = os.path.relpath(os.path.abspath(path), REPO)
    return path if rel.startswith("..") else rel


def read_example(path, what):
    if not os.path.isfile(path):
        raise GenError("missing example for %s: %s" % (what, shown(path)))
    with open(path) as f:
        text = f.read().strip("\n")
    if not text.strip():
        raise GenError("empty example for %s: %s" % (what, shown(path)))
    return text


def front_matter(title, description):
    lines = ["---", 'page_title: "%s"' % title, 'subcategory: ""', "description: |-"]
    for line in (description or "").strip("\n").splitlines() or [""]:
        lines.append(("  " + line).rstrip())
    lines.append("---")
    lines.append("")
    return lines


def short_name(type_name_):
    prefix = PROVIDER_NAME + "_"
    if not type_name_.startswith(prefix):
        raise GenError("type %s does not start with %s" % (type_name_, prefix))
    return type_name_[len(prefix):]


def render_type_page(kind, type_name_, schema, examples):
    block = schema.get("block") or {}
    desc = (block.get("description") or "").strip("\n")
    label = "Resource" if kind == "resources" else "Data Source"
    out = front_matter("%s %s - %s" % (type_name_, label, BINARY), desc)
    out.append("# %s (%s)\n" % (type_name_, label))
    if desc:
        out.append(desc + "\n")
    example_file = "resource.tf" if kind == "resources" else "data-source.tf"
    example_path = os.path.join(examples, kind, type_name_, example_file)
    out.append("## Example Usage\n")
    out.append("```terraform")
    out.append(read_example(example_path, "%s %s" % (label.lower(), type_name_)))
    out.append("```\n")
    out.append("## Schema\n")
    out.extend(render_block(block, [], "###"))
    if kind == "resources":
        import_path = os.path.join(examples, kind, type_name_, "import.sh")
        if os.path.exists(import_path):
            out.append("## Import\n")
            out.append("Import is supported using the following syntax:\n")
            out.append("```shell")
            out.append(read_example(import_path, "the import of %s" % type_name_))
            out.append("```")
            out.append("")
    return "\n".join(out).rstrip("\n") + "\n"


def render_index(schema, examples, resources, data_sources):
    block = (schema.get("provider") or {}).get("block") or {}
    desc = (block.get("description") or "").strip("\n")
    attrs = block.get("attributes") or {}
    out = front_matter("%s Provider" % PROVIDER_NAME, desc)
    out.append("# %s Provider\n" % PROVIDER_NAME)
    if desc:
        out.append(desc + "\n")
    out.append("## Example Usage\n")
    out.append("```terraform")
    out.append(read_example(os.path.join(examples, "provider", "provider.tf"), "the provider"))
    out.append("```\n")
    out.append("## Environment Variables\n")
    out.append("An argument left out of the provider block is read from the environment:\n")
    out.append("| variable | argument |")
    out.append("|---|---|")
    for var, arg in ENVIRONMENT:
        if arg not in attrs:
            raise GenError("environment variable %s stands for the argument %s, which the "
                           "provider schema does not have" % (var, arg))
        sensitive = " (sensitive)" if attrs[arg].get("sensitive") else ""
        out.append("| `%s` | `%s`%s |" % (var, arg, sensitive))
    out.append("")
    out.append("## Schema\n")
    out.extend(render_block(block, [], "###"))
    out.append("## Resources\n")
    for name in resources:
        out.append("- [`%s`](resources/%s.md)" % (name, short_name(name)))
    out.append("")
    out.append("## Data Sources\n")
    for name in data_sources:
        out.append("- [`%s`](data-sources/%s.md)" % (name, short_name(name)))
    return "\n".join(out).rstrip("\n") + "\n"


def check_no_stray_examples(examples, kind, names):
    d = os.path.join(examples, kind)
    if not os.path.isdir(d):
        return
    stray = sorted(set(os.listdir(d)) - set(names))
    if stray:
        raise GenError("examples for types the provider does not have: %s"
                       % ", ".join(shown(os.path.join(d, s)) for s in stray))


def render_all(doc, examples):
    """{relative path under docs/: page text} for every generated page."""
    schema = provider_schema(doc)
    resources = sorted(schema.get("resource_schemas") or {})
    data_sources = sorted(schema.get("data_source_schemas") or {})
    check_no_stray_examples(examples, "resources", resources)
    check_no_stray_examples(examples, "data-sources", data_sources)
    pages = {"index.md": render_index(schema, examples, resources, data_sources)}
    for name in resources:
        pages["resources/%s.md" % short_name(name)] = render_type_page(
            "resources", name, schema["resource_schemas"][name], examples)
    for name in data_sources:
        pages["data-sources/%s.md" % short_name(name)] = render_type_page(
            "data-sources", name, schema["data_source_schemas"][name], examples)
    return pages


# ---------------------------------------------------------------- output

def existing_pages(docs):
    found = set()
    if os.path.isfile(os.path.join(docs, "index.md")):
        found.add("index.md")
    for sub in ("resources", "data-sources"):
        d = os.path.join(docs, sub)
        if os.path.isdir(d):
            for f in os.listdir(d):
                found.add("%s/%s" % (sub, f))
    return found


def check(pages, docs):
    problems = []
    for rel in sorted(pages):
        path = os.path.join(docs, rel)
        if not os.path.isfile(path):
            problems.append("missing: docs/%s" % rel)
            continue
        with open(path) as f:
            if f.read() != pages[rel]:
                problems.append("out of date: docs/%s" % rel)
    for rel in sorted(existing_pages(docs) - set(pages)):
        problems.append("left over: docs/%s" % rel)
    return problems


def write(pages, docs):
    for rel in sorted(existing_pages(docs) - set(pages)):
        os.remove(os.path.join(docs, rel))
    for rel, text in pages.items():
        path = os.path.join(docs, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    src = ap.add_mutually_exclusive_group(required=True)
    src.add_argument("--provider", help="the built provider executable")
    src.add_argument("--schema", help="a saved `terraform providers schema -json` output")
    ap.add_argument("--examples", default=os.path.join(REPO, "examples"))
    ap.add_argument("--docs", default=os.path.join(REPO, "docs"))
    ap.add_argument("--check", action="store_true",
                    help="write nothing; fail when the pages differ from the checked-in ones")
    args = ap.parse_args(argv)
    try:
        if args.schema:
            with open(args.schema) as f:
                doc = json.load(f)
        else:
            doc = read_schema_from_provider(args.provider)
        pages = render_all(doc, args.examples)
    except GenError as e:
        print("gendocs: %s" % e, file=sys.stderr)
        return 1
    if args.check:
        problems = check(pages, args.docs)
        if problems:
            print("gendocs: the documentation pages are not current; run\n"
                  "  python3 scripts/gendocs.py --provider <build dir>/%s\n"
                  "and commit the result:\n  %s" % (BINARY, "\n  ".join(problems)),
                  file=sys.stderr)
            return 1
        print("gendocs: %d pages are current" % len(pages))
        return 0
    write(pages, args.docs)
    print("gendocs: wrote %d pages under %s" % (len(pages), args.docs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
