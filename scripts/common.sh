# Shared by run.sh and test.sh: installing what is missing and configuring a build directory.
# Sourced, not run.

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Build jobs: CMAKE_BUILD_PARALLEL_LEVEL when set (as cmake --build itself reads it), else one per
# processor; test jobs likewise from CTEST_PARALLEL_LEVEL.
JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
TEST_JOBS="${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"

# What building the program needs, what a headless run adds, and what the tests add.
BUILD_PACKAGES="cmake make g++ pkg-config libfltk1.3-dev fluid fonts-liberation fonts-dejavu-core"
# The file layer (imaging::io): libspng for PNG (and libdeflate for the fast path of common PNG
# files), libjpeg-turbo's libjpeg for JPEG, zlib, libwebp (with its demux and mux libraries) for
# WebP, libtiff for TIFF, giflib for GIF, Little CMS for colour profiles.
BUILD_PACKAGES="$BUILD_PACKAGES libspng-dev libdeflate-dev libjpeg62-turbo-dev zlib1g-dev libwebp-dev libtiff-dev libgif-dev liblcms2-dev"
HEADLESS_PACKAGES="xvfb xauth x11-utils xdotool imagemagick"
TEST_PACKAGES="pkg-config libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev"
# Files from other writers in the file layer's tests: ImageMagick (above), Pillow, libwebp's cwebp
# and gif2webp (webp), libtiff's tiffcp and tiff2rgba (libtiff-tools).
TEST_PACKAGES="$TEST_PACKAGES python3 python3-pil webp libtiff-tools"
# JPEG oracles: libjpeg's own programs (djpeg, cjpeg, jpegtran) and OpenCV's decode of CMYK files.
TEST_PACKAGES="$TEST_PACKAGES libjpeg-turbo-progs python3-opencv"
# Little CMS's transicc, the reference of the conversion to sRGB.
TEST_PACKAGES="$TEST_PACKAGES liblcms2-utils"
# The Python module (python/) and its tests: pybind11 and Debian's interpreter with its headers,
# numpy and pytest.
TEST_PACKAGES="$TEST_PACKAGES pybind11-dev python3-dev python3-numpy python3-pytest"
# `pip install .` and its test (a fresh virtual environment, a wheel), the stub's check with mypy,
# and the README's batches on process pools, dask and dask.distributed.
TEST_PACKAGES="$TEST_PACKAGES python3-setuptools python3-build python3-venv python3-pip mypy"
TEST_PACKAGES="$TEST_PACKAGES python3-dask python3-distributed"
# The fuzz step of test.sh: clang's libFuzzer.
TEST_PACKAGES="$TEST_PACKAGES libfuzzer-14-dev"
# The digest tests on an emulated processor without AVX2 (qemu-x86_64 -cpu Nehalem).
TEST_PACKAGES="$TEST_PACKAGES qemu-user"

# The imaging command's benchmark against its peers (bench/cli_peer.sh, not run by the tests).
BENCH_PACKAGES="hyperfine libvips-tools imagemagick time python3-pil python3-numpy libjpeg-turbo-progs"
# The benchmarks' shared load sampling and JSON output (bench/bench_support, through nlohmann-json).
BUILD_PACKAGES="$BUILD_PACKAGES nlohmann-json3-dev"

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

# configure_build DIR [cmake args...]: configures DIR (a path under the project root). The static
# library unless the arguments say otherwise, whatever an earlier configuration left in the cache.
configure_build() {
  local dir="$1"
  shift
  mkdir -p "$ROOT_DIR/$dir"
  cmake -S "$ROOT_DIR" -B "$ROOT_DIR/$dir" -DBUILD_SHARED_LIBS=OFF "$@" \
    >"$ROOT_DIR/$dir/configure.log" 2>&1 || {
    cat "$ROOT_DIR/$dir/configure.log" >&2
    return 1
  }
}
