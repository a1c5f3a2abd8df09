# Shared by the scripts: installs what is missing, with apt-get, on Debian,
# and runs Wine in a private prefix.
# shellcheck shell=bash

NATIVE_PACKAGES=(cmake make g++ pkg-config libgtest-dev libbenchmark-dev libvips-dev libcli11-dev
                 libexiv2-dev libheif-dev libbrotli-dev libimage-exiftool-perl valgrind clang-format clang-tidy)
# The metadata tests make some of their inputs with other tools.
TEST_PACKAGES=(graphicsmagick imagemagick)
FUZZ_PACKAGES=(clang libclang-rt-14-dev libvips-tools)
BENCH_PACKAGES=(libbenchmark-dev libvips-tools graphicsmagick imagemagick time bc)
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
                  googletest wine wine64 xvfb xauth zip osslsigncode openssl)
# brelmo_sim's man page and Debian package, and their checks.
DEB_PACKAGES=(pandoc man-db dpkg-dev fakeroot lintian)

ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

# Runs clang-tidy (configured in .clang-tidy) over the product code that the
# build directory $1 compiles, its compile commands exported; any finding
# fails. Further arguments go to clang-tidy. The commands are GCC's: clang
# does not know all of its warning options.
tidy() {
  local build="$1"
  shift
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -E "^$PWD/(pixel|host|run|text|sim)/" | sort -u |
    xargs -r -P "$(jobs)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
      --extra-arg=-Wno-unknown-warning-option "$@"
}

# Starts Wine in the prefix $1 (made on first use, never the user's own) and
# keeps its server running until the calling script ends, so that each test
# starts quickly and none waits for Wine's background processes.
start_wine() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all,err+module
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
  # The Wine server's socket folder, and the tests' temporary files, stay
  # beside the prefix instead of being left in /tmp.
  TMPDIR="$(dirname "$WINEPREFIX")/tmp"
  export TMPDIR
  mkdir -p "$TMPDIR"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # COM activation needs the prefix's first boot to have finished.
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
}

# Unpacks Debian's source of package $1 into $2 (once), without changing the
# machine's apt set-up: a private list of source indexes is used, made from
# the machine's own package sources (deb822 ".sources" files get
# "Types: deb-src", one-line "deb" entries become "deb-src").
fetch_debian_source() {
  local package="$1" target="$2"
  [ -d "$target" ] && return 0
  local work file
  work="$(mktemp -d)"
  mkdir -p "$work/lists/partial" "$work/sources.list.d"
  : >"$work/sources.list"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$work/sources.list.d/${file##*/}"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file" >>"$work/sources.list"
  done
  local options=(-o "Dir::Etc::SourceList=$work/sources.list"
                 -o "Dir::Etc::SourceParts=$work/sources.list.d"
                 -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root")
  apt-get -q "${options[@]}" update >/dev/null
  (cd "$work" && apt-get -q "${options[@]}" source --download-only "$package" >/dev/null)
  mkdir -p "$target"
  tar -xzf "$work"/"${package}"_*.orig.tar.gz -C "$target" --strip-components=1
  rm -rf "$work"
}
