#!/usr/bin/env python3
"""The documentation generator on a small schema of its own: what a page
says of each attribute, and how it fails."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gendocs  # noqa: E402

SCHEMA = {
    "format_version": "1.0",
    "provider_schemas": {
        gendocs.SOURCE: {
            "provider": {"version": 0, "block": {
                "description": "The provider.",
                "attributes": {
                    "url": {"type": "string", "description": "The URL.", "optional": True},
                    "token": {"type": "string", "description": "The token.", "optional": True,
                              "sensitive": True},
                }}},
            "resource_schemas": {
                "vorlad_thing": {"version": 0, "block": {
                    "description": "A thing.",
                    "attributes": {
                        "id": {"type": "string", "description": "Thing ID.", "computed": True},
                        "name": {"type": "string", "description": "The name.", "required": True},
                        "tags": {"type": ["map", ["list", "string"]], "optional": True,
                                 "computed": True, "description": "Tags."},
                        "secret": {"type": "string", "computed": True, "sensitive": True},
                        "spec": {"nested_type": {"nesting_mode": "list", "attributes": {
                            "size": {"type": "number", "required": True, "description": "Size."},
                            "inner": {"nested_type": {"nesting_mode": "single", "attributes": {
                                "on": {"type": "bool", "optional": True}}},
                                "optional": True},
                        }}, "optional": True, "description": "The spec."},
                    },
                    "block_types": {
                        "sync": {"nesting_mode": "single", "block": {
                            "description": "Sync settings.",
                            "attributes": {"field": {"type": "string", "optional": True}}}},
                    }}},
            },
            "data_source_schemas": {
                "vorlad_thing": {"version": 0, "block": {
                    "attributes": {"id": {"type": "string", "optional": True}}}},
            },
        }
    },
}


class GendocsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vorlad-gendocs-test-")
        self.examples = os.path.join(self.tmp, "examples")
        self.docs = os.path.join(self.tmp, "docs")
        for rel, text in {
            "provider/provider.tf": 'provider "vorlad" {}\n',
            "resources/vorlad_thing/resource.tf": 'resource "vorlad_thing" "a" {\n  name = "a"\n}\n',
            "resources/vorlad_thing/import.sh": "terraform import vorlad_thing.a a\n",
            "data-sources/vorlad_thing/data-source.tf": 'data "vorlad_thing" "a" {}\n',
        }.items():
            self.put(os.path.join(self.examples, rel), text)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def put(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def test_resource_page_groups_and_describes_every_attribute(self):
        page = gendocs.render_all(SCHEMA, self.examples)["resources/thing.md"]
        schema = page[page.index("## Schema"):page.index("## Import")]
        want = """## Schema

### Required

- `name` (String) The name.

### Optional

- `spec` (Attributes List) The spec. (see [below for nested schema](#nestedatt--spec))
- `tags` (Map of List of String) Tags.
- `sync` (Block) Sync settings. (see [below for nested schema](#nestedblock--sync))

### Read-Only

- `id` (String) Thing ID.
- `secret` (String, Sensitive)

<a id="nestedatt--spec"></a>
### Nested Schema for `spec`

### Required

- `size` (Number) Size.

### Optional

- `inner` (Attributes) (see [below for nested schema](#nestedatt--spec--inner))

<a id="nestedatt--spec--inner"></a>
### Nested Schema for `spec.inner`

### Optional

- `on` (Boolean)

<a id="nestedblock--sync"></a>
### Nested Schema for `sync`

### Optional

- `field` (String)

"""
        self.assertEqual(schema, want)
        self.assertIn('```terraform\nresource "vorlad_thing" "a" {\n  name = "a"\n}\n```', page)
        self.assertIn("```shell\nterraform import vorlad_thing.a a\n```", page)
        self.assertTrue(page.startswith('---\npage_title: "vorlad_thing Resource - '
                                        'terraform-provider-vorlad"\n'))

    def test_index_lists_environment_types_and_sensitive_token(self):
        page = gendocs.render_all(SCHEMA, self.examples)["index.md"]
        self.assertIn("| `VORLA_URL` | `url` |", page)
        self.assertIn("| `VORLA_SESSION_TOKEN` | `token` (sensitive) |", page)
        self.assertIn("- `token` (String, Sensitive) The token.", page)
        self.assertIn("- [`vorlad_thing`](resources/thing.md)", page)
        self.assertIn("- [`vorlad_thing`](data-sources/thing.md)", page)

    def test_missing_or_stray_examples_fail_naming_the_file(self):
        cases = [
            ("resources/vorlad_thing/resource.tf", None,
             "missing example for resource vorlad_thing: "),
            ("data-sources/vorlad_thing/data-source.tf", None,
             "missing example for data source vorlad_thing: "),
            ("provider/provider.tf", None, "missing example for the provider: "),
            ("resources/vorlad_gone/resource.tf", 'resource "vorlad_gone" "a" {}\n',
             "examples for types the provider does not have: "),
        ]
        for rel, text, message in cases:
            with self.subTest(rel=rel):
                path = os.path.join(self.examples, rel)
                saved = None
                if os.path.exists(path):
                    with open(path) as f:
                        saved = f.read()
                if text is None:
                    os.remove(path)
                else:
                    self.put(path, text)
                try:
                    with self.assertRaises(gendocs.GenError) as e:
                        gendocs.render_all(SCHEMA, self.examples)
                    named = path if text is None else os.path.dirname(path)
                    self.assertEqual(str(e.exception), message + named)
                finally:
                    if saved is None:
                        shutil.rmtree(os.path.dirname(path))
                    else:
                        self.put(path, saved)

    def test_check_finds_changed_missing_and_left_over_pages(self):
        pages = gendocs.render_all(SCHEMA, self.examples)
        self.put(os.path.join(self.docs, "style.md"), "project notes\n")
        gendocs.write(pages, self.docs)
        self.assertEqual(gendocs.check(pages, self.docs), [])

        self.put(os.path.join(self.docs, "resources", "thing.md"), "edited by hand\n")
        os.remove(os.path.join(self.docs, "data-sources", "thing.md"))
        self.put(os.path.join(self.docs, "resources", "old.md"), "a removed resource\n")
        self.assertEqual(gendocs.check(pages, self.docs), [
            "missing: docs/data-sources/thing.md",
            "out of date: docs/resources/thing.md",
            "left over: docs/resources/old.md",
        ])
        # Writing again mends all three and keeps the project's own pages.
        gendocs.write(pages, self.docs)
        self.assertEqual(gendocs.check(pages, self.docs), [])
        self.assertTrue(os.path.isfile(os.path.join(self.docs, "style.md")))

    def test_schema_without_the_provider_fails(self):
        with self.assertRaises(gendocs.GenError) as e:
            gendocs.render_all({"provider_schemas": {"registry.terraform.io/x/y": {}}},
                               self.examples)
        self.assertIn("registry.terraform.io/x/y", str(e.exception))


if __name__ == "__main__":
    unittest.main(verbosity=2)
