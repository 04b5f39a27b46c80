#!/bin/sh
# Installs axe-core (accessibility rules for browsers) into $1 from the npm
# registry, once. When that fails the accessibility test reports itself skipped
# and says why.
AXE_VERSION=4.10.2
dir=$1
if [ -f "$dir/node_modules/axe-core/axe.min.js" ] &&
   grep -q "\"version\": \"$AXE_VERSION\"" "$dir/node_modules/axe-core/package.json"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install_axe: npm is missing (Debian: npm); the accessibility test will be skipped" >&2
  exit 0
fi
mkdir -p "$dir"
npm install --prefix "$dir" --no-save --no-audit --no-fund --no-package-lock "axe-core@$AXE_VERSION" >&2 ||
  echo "install_axe: npm install axe-core@$AXE_VERSION failed; the accessibility test will be skipped" >&2
exit 0
