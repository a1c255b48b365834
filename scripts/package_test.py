#!/usr/bin/env python3
"""The release files of scripts/package.sh, installed the way Terraform
installs them: from a local mirror, with no network.

    python3 scripts/package_test.py <build dir> <version>
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_DIR = None
VERSION = None
SOURCE = "registry.terraform.io/vorla/vorlad"
PLATFORM = "linux_amd64"


def run(cmd, cwd, env=None):
    p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, timeout=240)
    if p.returncode != 0:
        raise AssertionError("%s failed (exit %d):\n%s%s"
                             % (" ".join(cmd), p.returncode, p.stdout, p.stderr))
    return p.stdout + p.stderr


def mirror_env(tmp, mirror):
    rc = os.path.join(tmp, "mirror-%d.tfrc" % len(os.listdir(tmp)))
    with open(rc, "w") as f:
        f.write('provider_installation {\n'
                '  filesystem_mirror {\n'
                '    path    = "%s"\n'
                '    include = ["%s"]\n'
                '  }\n'
                '  direct {\n'
                '    exclude = ["%s"]\n'
                '  }\n'
                '}\n' % (mirror, SOURCE, SOURCE))
    env = dict(os.environ)
    for k in ("TF_LOG", "TF_LOG_PATH", "TF_PLUGIN_CACHE_DIR", "VORLA_URL", "VORLA_SESSION_TOKEN"):
        env.pop(k, None)
    env.update({"TF_CLI_CONFIG_FILE": rc, "CHECKPOINT_DISABLE": "1", "TF_IN_AUTOMATION": "1"})
    return env


def configuration(tmp, name):
    d = os.path.join(tmp, name)
    os.mkdir(d)
    with open(os.path.join(d, "main.tf"), "w") as f:
        f.write('terraform {\n'
                '  required_providers {\n'
                '    vorlad = {\n'
                '      source  = "vorla/vorlad"\n'
                '      version = "%s"\n'
                '    }\n'
                '  }\n'
                '}\n'
                '\n'
                'provider "vorlad" {\n'
                '  url = "http://127.0.0.1:1"\n'
                '}\n'
                '\n'
                'resource "vorlad_user" "u" {\n'
                '  username = "u"\n'
                '  email    = "u@vorla.example"\n'
                '}\n' % VERSION)
    return d


def lock_hashes(config):
    with open(os.path.join(config, ".terraform.lock.hcl")) as f:
        text = f.read()
    block = re.search(r'provider "%s" \{(.*?)\n\}' % re.escape(SOURCE), text, re.S)
    assert block, "no lock entry for %s in:\n%s" % (SOURCE, text)
    version = re.search(r'version\s*=\s*"([^"]+)"', block.group(1))
    return (version.group(1) if version else None,
            sorted(re.findall(r'"(h1:[^"]+|zh:[^"]+)"', block.group(1))))


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vorlad-package-test-")
        cls.dist = os.path.join(cls.tmp, "dist")
        run(["bash", os.path.join(REPO, "scripts", "package.sh"), BUILD_DIR, cls.dist], REPO)
        cls.base = "terraform-provider-vorlad_%s" % VERSION
        cls.zip = os.path.join(cls.dist, "%s_%s.zip" % (cls.base, PLATFORM))
        cls.sums = os.path.join(cls.dist, "%s_SHA256SUMS" % cls.base)
        cls.manifest = os.path.join(cls.dist, "%s_manifest.json" % cls.base)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_release_files_are_named_and_summed_as_the_registry_expects(self):
        self.assertEqual(sorted(os.listdir(self.dist)),
                         sorted(os.path.basename(p) for p in (self.zip, self.sums, self.manifest)))
        with open(self.manifest) as f:
            self.assertEqual(json.load(f), {"version": 1, "metadata": {"protocol_versions": ["6.0"]}})
        sums = {}
        with open(self.sums) as f:
            for line in f:
                digest, name = line.rstrip("\n").split("  ", 1)
                sums[name] = digest
        want = {}
        for p in (self.zip, self.manifest):
            with open(p, "rb") as f:
                want[os.path.basename(p)] = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(sums, want)
        with zipfile.ZipFile(self.zip) as z:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], ["terraform-provider-vorlad_v%s" % VERSION])
            self.assertEqual((infos[0].external_attr >> 16) & 0o777, 0o755)
            with open(os.path.join(BUILD_DIR, "terraform-provider-vorlad"), "rb") as f:
                self.assertEqual(z.read(infos[0]), f.read())

    def test_terraform_installs_the_zip_from_a_mirror_and_locks_it(self):
        # The packed layout: the release zip as it is, under the source's
        # directory of the mirror.
        packed = os.path.join(self.tmp, "packed")
        os.makedirs(os.path.join(packed, SOURCE))
        shutil.copy(self.zip, os.path.join(packed, SOURCE))
        env = mirror_env(self.tmp, packed)
        config = configuration(self.tmp, "from-zip")
        out = run(["terraform", "init", "-input=false", "-no-color"], config, env)
        self.assertIn("Installed vorla/vorlad v%s" % VERSION, out)
        self.assertNotIn("development overrides", out)
        version, hashes = lock_hashes(config)
        self.assertEqual(version, VERSION)
        self.assertTrue(any(h.startswith("h1:") for h in hashes), hashes)

        # `providers lock` against the mirror, in a configuration never
        # initialised, records the same package.
        fresh = configuration(self.tmp, "lock-only")
        run(["terraform", "providers", "lock", "-no-color", "-fs-mirror=" + packed,
             "-platform=" + PLATFORM], fresh, env)
        self.assertEqual(lock_hashes(fresh), (version, hashes))

        # The installed executable serves Terraform: validate reads its schema.
        out = run(["terraform", "validate", "-no-color"], config, env)
        self.assertIn("The configuration is valid", out)

        # The unpacked layout: the zip's contents under <version>/<platform>
        # give the same lock entry, so the two layouts hold one package.
        unpacked = os.path.join(self.tmp, "unpacked")
        target = os.path.join(unpacked, SOURCE, VERSION, PLATFORM)
        os.makedirs(target)
        with zipfile.ZipFile(self.zip) as z:
            for info in z.infolist():
                path = z.extract(info, target)
                os.chmod(path, (info.external_attr >> 16) & 0o777)
        config2 = configuration(self.tmp, "from-unpacked")
        env2 = mirror_env(self.tmp, unpacked)
        run(["terraform", "init", "-input=false", "-no-color"], config2, env2)
        self.assertEqual(lock_hashes(config2), (version, hashes))
        out = run(["terraform", "validate", "-no-color"], config2, env2)
        self.assertIn("The configuration is valid", out)

    def test_install_rule_puts_the_executable_in_the_mirror_layout(self):
        prefix = os.path.join(self.tmp, "installed")
        run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], REPO)
        found = []
        for root, _, files in os.walk(prefix):
            found.extend(os.path.relpath(os.path.join(root, f), prefix) for f in files)
        want = "%s/%s/%s/terraform-provider-vorlad_v%s" % (SOURCE, VERSION, PLATFORM, VERSION)
        self.assertEqual(found, [want])
        self.assertTrue(os.access(os.path.join(prefix, want), os.X_OK))

    def test_changelog_has_an_entry_for_the_version_released(self):
        with open(os.path.join(REPO, "CHANGELOG.md")) as f:
            headings = re.findall(r"^## (\S+)", f.read(), re.M)
        self.assertTrue(headings, "CHANGELOG.md has no version entry")
        self.assertEqual(headings[0], VERSION, "the newest CHANGELOG.md entry is not the provider's version")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    BUILD_DIR = os.path.abspath(sys.argv[1])
    VERSION = sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
