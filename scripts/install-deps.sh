#!/usr/bin/env bash
# Installs every Debian package that building, testing and running tolvane needs.
# Does nothing when all of them are present already.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmupdf-dev libmujs-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libjpeg-dev libfreetype-dev libgumbo-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-spa tesseract-ocr-osd
  tesseract-ocr-chi-sim
  libpng-dev libexif-dev libfribidi-dev libmimalloc-dev
  libminizip-dev libbz2-dev libdeflate-dev libpugixml-dev libexpat1-dev libpcre2-dev rapidjson-dev
  libgmime-3.0-dev libgsf-1-dev libcurl4-openssl-dev libutf8proc-dev
  libzip-dev  # the tests write their fixture archives with it
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  zip python3 fonts-dejavu-core texlive-latex-base texlive-latex-recommended
  pybind11-dev python3-dev python3-pytest
  desktop-file-utils man-db dpkg-dev file clang-format-14
  slurm-wlm munge openssh-server openssh-client parallel python3-distributed python3-venv
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
