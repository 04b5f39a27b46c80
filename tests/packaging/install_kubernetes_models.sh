#!/bin/sh
# Installs kubernetes-models (Kubernetes' API schemas, compiled into
# validators) and yaml into $1 from the npm registry, once. When that fails the
# manifests' check reports itself skipped and says why.
MODELS_VERSION=5.1.0
YAML_VERSION=2.9.1
dir=$1
if [ -f "$dir/node_modules/kubernetes-models/package.json" ] &&
   grep -q "\"version\": \"$MODELS_VERSION\"" "$dir/node_modules/kubernetes-models/package.json" &&
   [ -f "$dir/node_modules/yaml/package.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install_kubernetes_models: npm is missing (Debian: npm); the manifests' check will be skipped" >&2
  exit 0
fi
mkdir -p "$dir"
npm install --prefix "$dir" --no-save --no-audit --no-fund --no-package-lock \
    "kubernetes-models@$MODELS_VERSION" "yaml@$YAML_VERSION" >&2 ||
  echo "install_kubernetes_models: npm install failed; the manifests' check will be skipped" >&2
exit 0
