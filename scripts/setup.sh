#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Idempotent: when everything
# is present it only checks. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev openssl libssl-dev libpixman-1-dev liblua5.4-dev
  libsdl2-dev libasound2-dev libfreetype-dev libfontconfig-dev fonts-wqy-microhei xclip libx11-dev
  libavcodec-dev libavutil-dev libbcg729-dev libswscale-dev
  xvfb xauth xdotool x11-utils imagemagick xfonts-base
  twm
  libjpeg62-turbo-dev libgif-dev
  xdg-utils
  libosip2-dev
  libsystemd-dev dbus-daemon
  dante-server
  tshark
  sip-tester
  libmpg123-dev libfluidsynth-dev timgm6mb-soundfont sox lame
  unixodbc-dev libsqliteodbc libsqlite3-dev
  libcurl4-openssl-dev ca-certificates nginx-light media-types
  libwebkit2gtk-4.1-dev libgtk-3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
