#!/usr/bin/env bash
# Builds the picture service's container image from Debian 12's packages and
# our own .deb, with no image pulled from anywhere:
#   tools/container.sh [--deb build/biaobai-service_VERSION_ARCH.deb]
# Without --deb it builds the packages first (tools/package.sh). Leaves the
# image in the local store as biaobai-service:VERSION and saves it next to the
# .deb files as build/biaobai-service_VERSION_image.tar (podman load -i ...).
#
# How: mmdebstrap installs the .deb on a minimal Debian 12 (maintainer scripts
# and triggers run, so the font caches are built); the faces the designs never
# use are removed and the caches made again; then only the files of the
# packages the service depends on, directly or not, are copied into the image's
# root, with a passwd and group file for its user. No shell, no package manager,
# no HTTP client: the health check is the service's own --health-check.
#
# Honours CONTAINERS_CONF and CONTAINERS_STORAGE_CONF (buildah and podman read
# them), so that a test can keep its images in a store of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

deb=""
while [ $# -gt 0 ]; do
  case "$1" in
    --deb) deb="$2"; shift 2 ;;
    --deb=*) deb="${1#--deb=}"; shift ;;
    *) echo "usage: $0 [--deb FILE]" >&2; exit 2 ;;
  esac
done

tools/install-deps.sh container

version="$(sed -n 's/^project(biaobai VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)"
if [ -z "$deb" ]; then
  tools/package.sh >/dev/null
  deb="$(ls build/biaobai-service_"$version"_*.deb)"
fi
deb="$(realpath "$deb")"
version="$(dpkg-deb -f "$deb" Version)"
output_dir="$(dirname "$deb")"
image="biaobai-service:$version"
archive="$output_dir/biaobai-service_${version}_image.tar"

for tool in mmdebstrap buildah podman; do
  command -v "$tool" >/dev/null || { echo "container.sh: $tool is missing (tools/install-deps.sh container installs it)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import fontTools.subset' 2>/dev/null ||
  { echo "container.sh: python3-fonttools is missing (tools/install-deps.sh container installs it)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "container.sh: mmdebstrap into a directory and buildah's mount need root" >&2; exit 1; }

# The image's user: not root, and numeric, so that Kubernetes can check
# runAsNonRoot without reading the image's passwd.
uid=8936
started=$(date +%s)
work="$(mktemp -d /var/tmp/biaobai-image.XXXXXX)"
container=""
cleanup() {
  [ -n "$container" ] && buildah rm "$container" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# 1. A minimal Debian 12 with the package installed as apt installs it.
# Debian's own entries as apt on this machine has them (its mirror or proxy).
sources=()
[ -f /etc/apt/sources.list.d/debian.sources ] && sources=(/etc/apt/sources.list.d/debian.sources)
full="$work/full"
# A Debian root that cannot be had (most often: the mirror is out of reach)
# exits 75, which the container test takes as a reason to skip. Once the hooks
# run, the mirror has served the base system: a failure from there on is the
# package's own and fails.
installing="$work/installing"
mmdebstrap --quiet --variant=minbase --aptopt='APT::Install-Recommends "false"' \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
  --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
  --dpkgopt='path-exclude=/usr/share/lintian/*' \
  --customize-hook="touch $installing" \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook="chroot \"\$1\" apt-get install -y -q /tmp/$(basename "$deb")" \
  bookworm "$full" "${sources[@]}" || {
  if [ -e "$installing" ]; then
    echo "container.sh: installing $(basename "$deb") on Debian 12 failed (see apt's messages above)" >&2
    exit 1
  fi
  echo "container.sh: mmdebstrap could not build the root (is Debian's mirror out of reach?)" >&2
  exit 75
}

# 2. Only the faces the designs draw with. design_faces.cpp asks fontconfig for
# each family at bold weight: the CJK families and DejaVu have a bold face of
# their own, the others one face only. The regular CJK and DejaVu faces (and
# DejaVu's monospace) are never picked; tests/packaging/container_test.py shows
# that the pictures stay byte for byte the same without them.
unused_faces=(
  usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
  usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc
  usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
  usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
)
for face in "${unused_faces[@]}"; do
  [ -f "$full/$face" ] || { echo "container.sh: $face is not where the packages put it" >&2; exit 1; }
  rm "$full/$face"
done
# The stand-in faces (WenQuanYi, HanaMinA, BabelStone Han) cut down to the
# characters the faces before them lack: about 70 MB less.
/usr/bin/python3 tools/subset_stand_in_faces.py "$full"
chroot "$full" fc-cache --system-only --really-force

# 3. The image's root: the files of the packages the service depends on.
needed="$(chroot "$full" apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
            --no-breaks --no-replaces --no-enhances biaobai-service | grep -v '^ ' | grep -v '^<' | sort -u)"
# Debian's dependencies bring along what the service never loads: Mesa's GL
# drivers behind libglvnd (which loads them only when something asks for GL;
# the service draws with Qt's raster engine on its offscreen platform) with
# LLVM and the kernel drivers' libraries, and debconf with Perl, which only
# package installation runs.
unused_packages="libgl1-mesa-dri libllvm15 libz3-4 libglx-mesa0 libegl-mesa0 libgbm1 libdrm-amdgpu1
  libdrm-nouveau2 libdrm-radeon1 libdrm-intel1 libpciaccess0 libsensors5 libsensors-config libelf1
  debconf perl-base dpkg tar gzip bash dash coreutils"
needed="$(printf '%s\n' $needed | grep -v -x -F -f <(printf '%s\n' $unused_packages))"
root="$work/root"
mkdir -p "$root"
# The merged /usr links (/bin -> usr/bin and so on) belong to no package.
for link in "$full"/*; do
  [ -L "$link" ] || continue
  cp -a "$link" "$root/"
  target="$(readlink "$link")"
  [ -d "$full/$target" ] && mkdir -p "$root/$target"
done
# shellcheck disable=SC2086
chroot "$full" dpkg-query -L $needed | sort -u | grep -v -E '^/(usr/share/(doc|man|locale|info|lintian|bug)|lib/systemd|usr/lib/systemd)(/|$)' \
  | sed 's|^/||' | grep -v '^$' >"$work/files"
# dpkg lists paths that path-exclude kept out; copy what is there.
(cd "$full" && while IFS= read -r path; do [ -e "$path" ] || [ -L "$path" ] && printf '%s\n' "$path"; done <"$work/files") \
  >"$work/present"
tar -C "$full" --no-recursion -cf - -T "$work/present" | tar -C "$root" -xf -
# The library cache and fontconfig's caches, made by the installation above.
tar -C "$full" -cf - etc/ld.so.cache var/cache/fontconfig | tar -C "$root" -xf -
mkdir -p "$root/etc" "$root/tmp"
chmod 1777 "$root/tmp"
# Qt looks for a Flatpak's marker file in its runtime directory as it starts,
# and without XDG_RUNTIME_DIR makes /tmp/runtime-USER for that, with a warning
# (two where /tmp is read-only, as under the kubelet). An empty directory of the
# user's own, outside the /run and /tmp that podman covers with tmpfs, is
# enough: nothing is written into it, and the service needs no writable file.
runtime_dir=/var/lib/biaobai-service
mkdir -p "$root$runtime_dir"
chown "$uid:$uid" "$root$runtime_dir"
chmod 700 "$root$runtime_dir"
printf 'root:x:0:0:root:/root:/usr/sbin/nologin\nbiaobai:x:%d:%d:biaobai picture service:/nonexistent:/usr/sbin/nologin\n' \
  "$uid" "$uid" >"$root/etc/passwd"
printf 'root:x:0:\nbiaobai:x:%d:\n' "$uid" >"$root/etc/group"
# What is in the image, for the record.
printf '%s\n' $needed >"$root/etc/biaobai-image-packages"

# 4. The image, from nothing.
container="$(buildah from scratch)"
mountpoint="$(buildah mount "$container")"
tar -C "$root" --numeric-owner -cf - . | tar -C "$mountpoint" --numeric-owner -xf -
buildah umount "$container" >/dev/null
created="$(date -u +%Y-%m-%dT%H:%M:%SZ)"
revision="$(git rev-parse HEAD 2>/dev/null || echo unknown)"
# Every address, IPv6 and IPv4 (IPv4's alone on a kernel without IPv6): a pod
# of an IPv6-only cluster is asked on its IPv6 address, the kubelet's probes
# included. The health check asks 127.0.0.1, which every pod has.
# The image carries its health check only in Docker's format (OCI's image
# configuration has no field for it); every OCI runtime runs either format.
buildah config \
  --entrypoint '["/usr/bin/biaobai-service", "--listen", "[::]:8936"]' --cmd '[]' \
  --user "$uid:$uid" --workingdir / --port 8936/tcp --stop-signal SIGTERM \
  --env QT_QPA_PLATFORM=offscreen --env HOME=/nonexistent --env XDG_RUNTIME_DIR="$runtime_dir" \
  --healthcheck 'CMD /usr/bin/biaobai-service --health-check 127.0.0.1:8936' \
  --healthcheck-interval 10s --healthcheck-timeout 5s --healthcheck-start-period 5s --healthcheck-retries 3 \
  --label org.opencontainers.image.title=biaobai-service \
  --label org.opencontainers.image.description="Greeting pictures with a name, drawn and served over HTTP on port 8936" \
  --label org.opencontainers.image.version="$version" \
  --label org.opencontainers.image.created="$created" \
  --label org.opencontainers.image.revision="$revision" \
  --label org.opencontainers.image.url=https://biaobai.io/ \
  --label org.opencontainers.image.vendor="The biaobai developers" \
  --label org.opencontainers.image.licenses=LicenseRef-biaobai \
  --label org.opencontainers.image.base.name=scratch \
  "$container"
buildah commit --quiet --format docker --rm "$container" "$image" >/dev/null
container=""

rm -f "$archive"
podman save --quiet --format docker-archive -o "$archive" "$image"
size="$(podman image inspect --format '{{.Size}}' "$image")"
echo "container.sh: $image, $((size / 1000000)) MB uncompressed, built in $(( $(date +%s) - started )) s" >&2
echo "$archive"
