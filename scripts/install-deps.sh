#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Safe to run again; needs root (or sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config python3 \
  clang-14 libclang-rt-14-dev llvm-14 \
  libgtest-dev libgmock-dev libbenchmark-dev \
  zlib1g-dev libsqlite3-dev libcurl4-openssl-dev libssl-dev libtinyxml2-dev libzstd-dev zstd curl openssl \
  libjpeg-dev \
  libpng-dev libwxgtk3.2-dev libwxgtk-webview3.2-dev imagemagick x11-utils \
  libcpp-httplib-dev duktape-dev \
  lemon unzip util-linux lld \
  libconfig++-dev rapidjson-dev \
  xvfb xauth libgl1-mesa-dri libgl-dev libx11-dev libxcb1-dev mesa-utils \
  xdg-utils \
  libsdl2-dev libcairo2-dev fonts-dejavu-core xdotool \
  xfonts-base
