#!/usr/bin/env bash
# Installs what Pelmor needs to build and test on Debian 12, skipping apt
# entirely when everything is already there. Sourced by run.sh and test.sh.

PELMOR_PACKAGES=(
  g++ cmake make ninja-build pkg-config libspng-dev libdeflate-dev libstb-dev libturbojpeg0-dev libwebp-dev libgif-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev zlib1g-dev
  clang libclang-rt-14-dev
  python3-dev pybind11-dev python3-numpy python3-pytest
  poppler-utils imagemagick python3-pil desktop-file-utils dpkg-dev file fakeroot
  xvfb xauth openbox xdotool x11-utils valgrind
)

# On an amd64 machine, what the arm64 cross-build and its tests under
# qemu-user need: the cross compilers, the emulator, and for arm64
# (multiarch) every library of PELMOR_PACKAGES that the engine, the
# converter and their tests link (not the application's, the benches' or
# the fuzzers').
pelmor_arm64_packages() {
  [ "$(dpkg --print-architecture)" = amd64 ] || return 0
  local packages=(g++-aarch64-linux-gnu qemu-user)
  for p in "${PELMOR_PACKAGES[@]}"; do
    case "$p" in
      qt6-* | libgl-dev | libbenchmark-dev | libclang-rt-*) ;;
      lib*-dev | zlib*-dev) packages+=("$p:arm64") ;;
    esac
  done
  echo "${packages[@]}"
}

# The named packages that are not installed, space-separated.
pelmor_missing_packages() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

# Installs those of the named packages that are missing; apt only then.
pelmor_install() {
  local missing
  missing=$(pelmor_missing_packages "$@")
  if [ -z "$missing" ]; then
    return 0
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: $missing"
  # The recommended GTK platform theme would swap in native file dialogs that
  # hang headless tests, so recommends stay out.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

pelmor_setup() {
  local arm64
  arm64=$(pelmor_arm64_packages)
  if [ -n "$arm64" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo dpkg --add-architecture arm64  # apt-get update follows: arm64 is missing
  fi
  # shellcheck disable=SC2086
  pelmor_install "${PELMOR_PACKAGES[@]}" $arm64
}
