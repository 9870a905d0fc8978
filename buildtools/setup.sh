#!/usr/bin/env bash
# Installs, with apt-get, only the packages the project needs that are missing. Idempotent.
# Runs as root; uses sudo only when not root.
set -euo pipefail

# Programs the build, test and run commands call, by package: cmake (cmake), ninja (ninja-build),
# gcc/g++ (g++), clang-14/clang++-14 (clang-14), clang-format (clang-format), git (git, for the
# layout check's file list), xvfb-run and Xvfb (xvfb) with xauth (xauth), pdftoppm and pdftotext
# (poppler-utils), emf2svg-conv (emf2svg), the hr_HR locale's sources for localedef (locales),
# setarch (util-linux), setxkbmap (x11-xkb-utils, the window tests' keyboard layouts),
# /usr/bin/python3 with html5lib (python3-html5lib), chromium-headless-shell
# (chromium-headless-shell), hunspell with its Croatian dictionary (hunspell, hunspell-hr) for the
# spelling check of the help pages.
packages=(
  cmake ninja-build g++ ccache pkg-config clang-format git util-linux
  libgtest-dev libbenchmark-dev libtsan2
  libcairo2-dev libpixman-1-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev
  libpng-dev libgdk-pixbuf-2.0-dev poppler-utils emf2svg
  libgtk-3-dev libx11-dev libxtst-dev libwxgtk3.2-dev xvfb xauth x11-xkb-utils
  libcurl4-openssl-dev locales
  libasound2-dev
  fonts-dejavu-core fonts-liberation2 fonts-urw-base35 fonts-comic-neue
  # What the toolkit reads at run time and a minimal system lacks: the SVG image loader (the
  # theme's check and radio marks are SVG), the MIME database (the file choosers' filters and
  # the image loaders' types) and the theme's icons.
  librsvg2-common shared-mime-info adwaita-icon-theme hicolor-icon-theme
  clang-14 libclang-rt-14-dev
  # The accelerated back buffer: EGL and OpenGL through libepoxy on Mesa's software rasteriser.
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  # The web page tests: an HTML5 parser reads the exported pages, a headless browser runs them.
  python3-html5lib chromium-headless-shell
  # The help pages' spelling check.
  hunspell hunspell-hr
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# The number-formatting tests run under a locale with a decimal comma.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^hr_HR\.utf-\?8$'; then
    "${sudo_cmd[@]}" localedef -i hr_HR -f UTF-8 hr_HR.UTF-8
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  ensure_locale
  exit 0
fi
echo "setup: installing ${missing[*]}"
# The variable goes after sudo, which would drop it from the environment.
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
ensure_locale
