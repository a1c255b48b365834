#!/usr/bin/env bash
# Makes the release files of the built provider, named the way the registry
# names them:
#   terraform-provider-vorlad_<version>_<os>_<arch>.zip   the executable
#   terraform-provider-vorlad_<version>_manifest.json     plugin protocol 6.0
#   terraform-provider-vorlad_<version>_SHA256SUMS        both files' sums
#
#   bash scripts/package.sh <build dir> [<output dir, default <build dir>/dist>]
#
# The version and platform come from the build's install rule (the one
# `cmake --install` follows), so they are kept in one place.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(cd "${1:?usage: package.sh <build dir> [<output dir>]}" && pwd)
out_dir=${2:-$build_dir/dist}

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

stage=$(mktemp -d /tmp/vorlad-package-XXXXXX)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build_dir" --prefix "$stage" >/dev/null

shopt -s nullglob
installed=("$stage"/registry.terraform.io/vorla/vorlad/*/*/terraform-provider-vorlad_v*)
if [ "${#installed[@]}" -ne 1 ]; then
  echo "package.sh: expected one installed provider under $stage, found ${#installed[@]}" >&2
  exit 1
fi
exe=${installed[0]}
platform=$(basename "$(dirname "$exe")")
version=$(basename "$(dirname "$(dirname "$exe")")")
name=terraform-provider-vorlad_${version}

mkdir -p "$out_dir"
rm -f "$out_dir/${name}_${platform}.zip" "$out_dir/${name}_manifest.json" "$out_dir/${name}_SHA256SUMS"

# python3's zipfile: no zip tool needed. The entry keeps its execute bits.
"$python" - "$exe" "$out_dir/${name}_${platform}.zip" <<'PY'
import os, sys, zipfile
exe, out = sys.argv[1], sys.argv[2]
info = zipfile.ZipInfo(os.path.basename(exe), date_time=(1980, 1, 1, 0, 0, 0))
info.compress_type = zipfile.ZIP_DEFLATED
info.create_system = 3  # Unix, so that the mode bits count
info.external_attr = (0o100755 << 16)
with open(exe, "rb") as f, zipfile.ZipFile(out + ".tmp", "w") as z:
    z.writestr(info, f.read())
os.replace(out + ".tmp", out)
PY

printf '{"version":1,"metadata":{"protocol_versions":["6.0"]}}\n' >"$out_dir/${name}_manifest.json"

(cd "$out_dir" && sha256sum "${name}_${platform}.zip" "${name}_manifest.json" >"${name}_SHA256SUMS")

echo "package.sh: wrote to $out_dir:"
(cd "$out_dir" && ls -1 "${name}_${platform}.zip" "${name}_manifest.json" "${name}_SHA256SUMS" | sed 's/^/  /')
