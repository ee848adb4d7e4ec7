#!/usr/bin/env bash
# Installs every system package the build, the program and the tests need (Debian 12).
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxrandr-dev
  nlohmann-json3-dev libcurl4-openssl-dev libbrotli-dev libsodium-dev libsecret-1-dev libfmt-dev
  libgtest-dev googletest libbenchmark-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core fonts-noto-cjk at-spi2-core dbus
  xvfb xserver-xorg-core xserver-xorg-video-dummy weston xwayland xauth xdotool x11-utils x11-xserver-utils imagemagick xcompmgr xfwm4 trayer ffmpeg espeak-ng
  python3 python3-pytest python3-pytest-xdist python3-gi gir1.2-gtk-3.0 gnome-keyring libsecret-tools
  nodejs npm chromium
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node/npm may come from outside Debian on a developer machine; keep the one that is there.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done; missing=("${tmp[@]}")
fi
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
