#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing biaobai needs.
# Idempotent: when everything is present it prints nothing and changes nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-private-dev libwayland-dev wayland-protocols libgl-dev libxcb1-dev libcurl4-openssl-dev libjpeg62-turbo-dev libgif-dev libpng-dev zlib1g-dev
  libfontconfig-dev libfreetype-dev libharfbuzz-dev libfribidi-dev
  libboost-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the service: the keyed hash for names in its log, the service manager's
  # protocol, the hash behind entity tags
  libsodium-dev libsystemd-dev libxxhash-dev
  # running the window and drawing the pictures: Qt's Wayland platform; CJK with
  # every extension (HanaMin for B to F, BabelStone Han for G and H), colour emoji
  qt6-wayland qt6-translations-l10n libglib2.0-dev
  fonts-noto-cjk fonts-dejavu-core fonts-wqy-microhei
  fonts-hanazono fonts-babelstone-han fonts-noto-color-emoji
  # tests: real X server, window manager, input, image encoders, servers
  xvfb openbox xdotool xclip wmctrl x11-xserver-utils x11-utils x11-apps
  imagemagick python3 python3-pil gifsicle libjpeg-turbo-progs
  nginx-light openssl ca-certificates curl wrk procps
  # tests: the service's pictures decoded by a real browser
  chromium chromium-driver python3-selenium
  # packaging: the .deb files, their checks, the installed program under systemd's tools
  dpkg-dev fakeroot file lintian desktop-file-utils appstream systemd man-db python3-prometheus-client
  # packaging: the packages under a real systemd, in a Debian container built from the mirror
  mmdebstrap systemd-container
  # tests: a real Wayland compositor without a screen, typing and screenshots there
  sway wtype grim
  # tests: screen readers' view (AT-SPI) and a pinyin input method, each on a
  # session bus of the test's own
  dbus dbus-daemon dbus-bin at-spi2-core python3-pyatspi
  fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6
  # tests: the service's web page in a real browser
  chromium chromium-driver python3-selenium
)
# The accessibility test fetches axe-core from the npm registry; a Node.js from
# elsewhere that brings its own npm serves as well.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
