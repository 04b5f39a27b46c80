#!/usr/bin/env bash
# Installs the Debian 12 packages that biaobai needs, in one of these sets:
#   tools/install-deps.sh run        building the window and the picture service
#                                    and running them (tools/run.sh)
#   tools/install-deps.sh package    run, and making the .deb files (tools/package.sh)
#   tools/install-deps.sh container  package, and making the service's container
#                                    image (tools/container.sh)
#   tools/install-deps.sh            everything: also the tests' tools and the
#                                    fuzzers' compiler (tools/test.sh)
#   tools/install-deps.sh --list [SET]   prints the set, one package a line
# Idempotent: when everything is present it prints nothing and changes nothing.
set -euo pipefail

list_only=no
if [ "${1:-}" = "--list" ]; then list_only=yes; shift; fi
set_name="${1:-all}"
case "$set_name" in
  run|package|container|all) ;;
  *) echo "usage: $0 [--list] [run|package|container|all]" >&2; exit 2 ;;
esac

run_packages=(
  # build (the default preset configures the unit tests and benchmarks too, so
  # their libraries are part of building)
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-private-dev libwayland-dev wayland-protocols libgl-dev libxcb1-dev libcurl4-openssl-dev libjpeg62-turbo-dev libgif-dev libpng-dev zlib1g-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libfribidi-dev libdeflate-dev libicu-dev
  libboost-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the service: the keyed hash for names in its log, the service manager's
  # protocol, the hash behind entity tags, the designs' text files (TOML)
  libsodium-dev libsystemd-dev libxxhash-dev libtomlplusplus-dev
  # running the window and drawing the pictures: Qt's Wayland platform; CJK with
  # every extension (HanaMin for B to F, BabelStone Han for G and H), other
  # alphabets, colour emoji
  qt6-wayland qt6-translations-l10n libglib2.0-dev
  fonts-noto-cjk fonts-dejavu-core fonts-wqy-microhei
  fonts-hanazono fonts-babelstone-han fonts-noto-color-emoji
  # tools/run.sh waits for the picture service with curl
  curl ca-certificates
)

# tools/package.sh: Debian's build flags (dpkg-buildflags), and CPack's DEB
# generator, which asks dpkg-shlibdeps for the libraries' packages and file(1)
# which files are programs. It writes the archives itself: no fakeroot.
package_packages=(dpkg-dev file)

# tools/container.sh: a Debian root from the mirror, the image built from it and
# saved; it runs no container.
container_packages=(mmdebstrap buildah podman python3-fonttools)

test_packages=(
  # fuzzing: clang's libFuzzer and sanitizers
  clang libclang-rt-14-dev
  # tests: real X server, window manager, input, image encoders, servers
  xvfb openbox xdotool xclip wmctrl x11-xserver-utils x11-utils x11-apps
  imagemagick python3-pil gifsicle libjpeg-turbo-progs
  nginx-light openssl wrk procps
  # packaging: the .deb files' checks, the installed program under systemd's tools
  fakeroot lintian desktop-file-utils appstream systemd man-db python3-prometheus-client
  # packaging: the packages under a real systemd, in a Debian container built from the mirror
  systemd-container
  # packaging: the service's container image run, and the Kubernetes Deployment
  # under podman kube play; runc, since crun refuses some machines' cgroups;
  # catatonit for the pods' infra containers
  runc catatonit containernetworking-plugins
  # tests: a real Wayland compositor without a screen, typing and screenshots there
  sway wtype grim
  # tests: screen readers' view (AT-SPI) and a pinyin input method, each on a
  # session bus of the test's own
  dbus dbus-daemon dbus-bin at-spi2-core python3-pyatspi
  fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6
  # tests: the service's web page and its pictures in a real browser
  chromium chromium-driver python3-selenium
)

packages=("${run_packages[@]}")
case "$set_name" in
  package) packages+=("${package_packages[@]}") ;;
  container) packages+=("${package_packages[@]}" "${container_packages[@]}") ;;
esac
if [ "$set_name" = all ]; then
  packages+=("${package_packages[@]}" "${container_packages[@]}" "${test_packages[@]}")
  # The accessibility test fetches axe-core from the npm registry; a Node.js from
  # elsewhere that brings its own npm serves as well.
  if [ "$list_only" = yes ] || ! command -v npm >/dev/null; then packages+=(npm); fi
fi

if [ "$list_only" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    # A Debian installed with a root password has no sudo.
    echo "install-deps: missing ${missing[*]}; run this as root or install sudo (su - gives a root shell)" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
