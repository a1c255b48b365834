#!/usr/bin/env bash
# The main job: runs the built provider under Terraform against the bundled
# stand-in of the Vorla API on examples/main.tf (a user, and a template built
# from examples/template with one active version): apply (create), show, a
# plan that must find no changes, destroy.
#
#   bash scripts/example.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(cd "${1:?usage: example.sh <build dir>}" && pwd)
provider="$build_dir/terraform-provider-vorlad"
if [ ! -x "$provider" ]; then
  echo "example.sh: $provider is not built" >&2
  exit 1
fi
command -v terraform >/dev/null || { echo "example.sh: terraform is not on PATH" >&2; exit 1; }

work=$(mktemp -d /tmp/vorlad-example-XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The system's python3 carries the stand-in's packages (aiohttp).
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

# The stand-in stops when its standard input closes: give it a pipe this
# script holds open.
mkfifo "$work/standin.in"
exec 3<>"$work/standin.in"
"$python" test/standin/server.py --port-file "$work/port" <&3 >"$work/standin.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 150); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/standin.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "example.sh: the stand-in did not start" >&2; exit 1; }
port=$(cat "$work/port")
echo "== stand-in Vorla API on http://127.0.0.1:$port"

# The provider is installed the way a user installs it (`cmake --install`,
# Terraform's local mirror layout) into a mirror of this run, and
# `terraform init` takes it from there: no network, a lock file, and none of
# the warnings of a development override.
mirror="$work/plugins"
cmake --install "$build_dir" --prefix "$mirror" >/dev/null
cat >"$work/cli.tfrc" <<CFG
provider_installation {
  filesystem_mirror {
    path    = "$mirror"
    include = ["registry.terraform.io/vorla/vorlad"]
  }
  direct {
    exclude = ["registry.terraform.io/vorla/vorlad"]
  }
}
CFG
mkdir "$work/config"
cp examples/main.tf "$work/config/"
cp -r examples/template "$work/config/"

export TF_CLI_CONFIG_FILE="$work/cli.tfrc" CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1
unset TF_PLUGIN_CACHE_DIR
export VORLA_URL="http://127.0.0.1:$port" VORLA_SESSION_TOKEN="standin-admin-session-token"
# Every command's output is shown and kept: none may warn of a development
# override.
tf() {
  local rc=0
  (cd "$work/config" && terraform "$@" -no-color) >"$work/tf.out" 2>&1 || rc=$?
  cat "$work/tf.out"
  if grep -qi "development overrides" "$work/tf.out"; then
    echo "example.sh: terraform warned of a development override" >&2
    exit 1
  fi
  return "$rc"
}

echo "== terraform init (from the local mirror $mirror)"
tf init -input=false
[ -s "$work/config/.terraform.lock.hcl" ] || { echo "example.sh: terraform init wrote no lock file" >&2; exit 1; }
echo "== terraform apply"
tf apply -input=false -auto-approve
echo "== terraform show"
tf show
echo "== terraform plan -detailed-exitcode (expects no changes)"
set +e
tf plan -input=false -detailed-exitcode
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  echo "example.sh: the plan after apply was not empty (exit code $rc)" >&2
  exit 1
fi
echo "== the stand-in's users after apply"
"$python" - "$port" <<'PY'
import json, sys, urllib.request
store = json.load(urllib.request.urlopen("http://127.0.0.1:%s/__standin/store" % sys.argv[1]))
for u in store["users"].values():
    print("  %-14s %-28s %s" % (u["username"], u["email"], ",".join(r["name"] for r in u["roles"])))
PY
echo "== the stand-in's templates after apply"
"$python" - "$port" <<'PY'
import json, sys, urllib.request
def get(path):
    req = urllib.request.Request("http://127.0.0.1:%s%s" % (sys.argv[1], path),
                                 headers={"Vorla-Session-Token": "standin-admin-session-token"})
    return json.load(urllib.request.urlopen(req))
for t in get("/api/v2/templates"):
    v = get("/api/v2/templateversions/%s" % t["active_version_id"])
    print("  %-18s active version %s, build %s" % (t["name"], v["name"], v["job"]["status"]))
PY
echo "== terraform destroy"
tf destroy -input=false -auto-approve
echo "== done: created, showed, planned without changes, destroyed"
