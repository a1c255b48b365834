#!/usr/bin/env python3
"""Runs `terraform validate` on every example configuration under examples/.

    python3 scripts/validate_examples.py --provider build/terraform-provider-vorlad

Each example (examples/main.tf, examples/provider/provider.tf,
examples/resources/<type>/resource.tf, examples/data-sources/<type>/
data-source.tf) is validated on its own in a directory of its own, with the
built provider through a dev_overrides CLI configuration. An example without
a `terraform` block gets one naming the provider's source, as a user's
configuration would have. Fails on the first example that does not
validate, or when there is none.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

import gendocs


def examples(root):
    found = []
    for pattern in ("main.tf", "provider/provider.tf", "resources/*/resource.tf",
                    "data-sources/*/data-source.tf"):
        found.extend(sorted(glob.glob(os.path.join(root, pattern))))
    return found


def validate(path, provider):
    """None when `path` validates, else Terraform's complaint."""
    with tempfile.TemporaryDirectory(prefix="vorlad-validate-") as tmp:
        env = gendocs.terraform_env(tmp, provider)
        config = os.path.join(tmp, "config")
        os.mkdir(config)
        with open(path) as f:
            text = f.read()
        with open(os.path.join(config, "main.tf"), "w") as f:
            f.write(text)
        if not re.search(r"^terraform\s*\{", text, re.M):
            with open(os.path.join(config, "versions.tf"), "w") as f:
                f.write(gendocs.REQUIRED_PROVIDERS)
        p = subprocess.run(["terraform", "validate", "-no-color"], cwd=config, env=env,
                           capture_output=True, text=True, timeout=120)
        if p.returncode != 0:
            return "exit %d\n%s%s" % (p.returncode, p.stdout, p.stderr)
        return None


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--provider", required=True, help="the built provider executable")
    ap.add_argument("--examples", default=os.path.join(gendocs.REPO, "examples"))
    args = ap.parse_args(argv)
    if not os.access(args.provider, os.X_OK):
        print("validate_examples: %s is not an executable" % args.provider, file=sys.stderr)
        return 1
    found = examples(args.examples)
    if not found:
        print("validate_examples: no examples under %s" % args.examples, file=sys.stderr)
        return 1
    failed = 0
    for path in found:
        rel = os.path.relpath(path, os.path.dirname(args.examples))
        problem = validate(path, args.provider)
        if problem:
            failed += 1
            print("FAIL %s: %s" % (rel, problem), file=sys.stderr)
        else:
            print("ok   %s" % rel)
    if failed:
        print("validate_examples: %d of %d examples do not validate" % (failed, len(found)),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
