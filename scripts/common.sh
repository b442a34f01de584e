# Shared by run.sh and test.sh: installing what is missing and configuring a build directory.
# Sourced, not run.

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# What building the program needs, what a headless run adds, and what the tests add.
BUILD_PACKAGES="cmake make g++ libfltk1.3-dev fluid fonts-liberation fonts-dejavu-core"
HEADLESS_PACKAGES="xvfb xauth x11-utils xdotool imagemagick"
TEST_PACKAGES="pkg-config libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libomp-14-dev"
# The fuzz step of test.sh: clang's libFuzzer.
TEST_PACKAGES="$TEST_PACKAGES libfuzzer-14-dev"
# The digest tests on an emulated processor without AVX2 (qemu-x86_64 -cpu Nehalem).
TEST_PACKAGES="$TEST_PACKAGES qemu-user"

# ensure_packages PKG...: installs the missing ones with apt-get when running as root; otherwise
# names them and stops.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# configure_build DIR [cmake args...]: configures DIR (a path under the project root).
configure_build() {
  local dir="$1"
  shift
  mkdir -p "$ROOT_DIR/$dir"
  cmake -S "$ROOT_DIR" -B "$ROOT_DIR/$dir" "$@" >"$ROOT_DIR/$dir/configure.log" 2>&1 || {
    cat "$ROOT_DIR/$dir/configure.log" >&2
    return 1
  }
}
