#!/usr/bin/env bash
# Checks what a built tree installs and packages, without building anything:
#   1. `cmake --install BUILD --prefix P`: exactly the expected files, and the
#      installed programs run;
#   2. `cpack -G DEB` in BUILD: the package's control fields (dpkg-deb -I),
#      its contents (dpkg-deb -c), its dependencies against the shared
#      libraries the programs need, and apt-get's simulated installation;
#   3. the package unpacked into a scratch root (dpkg -x): both programs run
#      there and give the build tree's output on the bundled examples, and
#      Debian's python3 imports the Python module from there.
# Usage: scripts/check-package.sh [BUILD]   (default build/release)
# Prints one line per check and closes with "package: N passed, M failed";
# exits 1 when any check failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
build=$(realpath -- "${1:-build/release}") || exit 2

# Every file an installation holds, relative to its prefix. (A file added to
# the install rules in cmake/Packaging.cmake is added here.)
expected_files="bin/noisefit
bin/noisefit-report
share/bash-completion/completions/noisefit-report
share/doc/noisefit/README.md
share/doc/noisefit/docs/architecture.md
share/doc/noisefit/docs/dialogue.md
share/doc/noisefit/docs/noisefit-report-chart.png
share/doc/noisefit/docs/noisefit-report.md
share/doc/noisefit/docs/performance.md
share/doc/noisefit/docs/python-noise-circles.png
share/doc/noisefit/docs/python.md
share/doc/noisefit/docs/sweep-plot.png
share/doc/noisefit/docs/sweep-smith.png
share/doc/noisefit/examples/bench/bench-2.2ghz.dat
share/doc/noisefit/examples/bench/dut.s2p
share/doc/noisefit/examples/bench/fix1.s2p
share/doc/noisefit/examples/bench/fix2.s2p
share/doc/noisefit/examples/bench/rx.s2p
share/doc/noisefit/examples/gaas-fet-10ghz.dat
share/doc/noisefit/examples/sweep-17f.txt
share/doc/noisefit/examples/worked-example-session.txt
share/doc/noisefit/examples/worked-example.dat
share/man/man1/noisefit-report.1
share/man/man1/noisefit.1"

# The Python module, when the build made it (python/CMakeLists.txt): its
# package in Debian's layout, and the Depends it adds beyond the shared
# libraries.
python_exe=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
python_depends=""
module=""
if compgen -G "$build/python/noisefit/_core*.so" >/dev/null; then
  module_dir=lib/python3/dist-packages/noisefit
  suffix=$("$python_exe" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))') || exit 2
  module=$module_dir/_core$suffix
  python_files=$(printf '%s\n' "$module" \
    "$module_dir/"{__init__,budget,measurements,parameters,planning,program,scikit_rf,sweep,uncertainty}.py)
  expected_files=$(printf '%s\n%s\n' "$expected_files" "$python_files" | LC_ALL=C sort)
  python_depends="python3
python3-numpy"
fi

passed=0
failed=0
# check DESCRIPTION COMMAND...: runs COMMAND, which explains itself on
# failure; its output is shown only then.
check() {
  local what=$1 output
  shift
  if output=$("$@" 2>&1); then
    passed=$((passed + 1))
    printf '  ok    %s\n' "$what"
  else
    failed=$((failed + 1))
    printf '  FAIL  %s\n' "$what"
    [ -n "$output" ] && printf '%s\n' "$output" | sed 's/^/        /'
  fi
  return 0
}

# same TEXT1 TEXT2 NAME1 NAME2: the texts are equal, else their diff.
same() {
  [ "$1" == "$2" ] && return 0
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") --label "$3" --label "$4" -u
  return 1
}

scratch=$(mktemp -d) || exit 2
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
root=$scratch/root
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null)
arch=$(dpkg --print-architecture 2>/dev/null)
deb=$build/package/noisefit_${version}_${arch}.deb

echo "== package: $build (noisefit $version, $arch)"

# Regular files and links under a folder, relative to it, sorted.
files_under() { (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | LC_ALL=C sort; }

# --- cmake --install -----------------------------------------------------
installs() {
  cmake --install "$build" --prefix "$prefix" >/dev/null || return 1
  same "$expected_files" "$(files_under "$prefix")" expected "installed under P"
}
check "cmake --install --prefix P installs exactly the expected files" installs

runs_installed() { # bin folder, examples folder
  local bin=$1 examples=$2
  same "noisefit $version" "$("$bin/noisefit" --version)" expected "noisefit --version" &&
    same "noisefit-report $version" "$("$bin/noisefit-report" --version)" expected \
      "noisefit-report --version" || return 1
  # The bundled examples give the build tree's output, byte for byte.
  local file=$examples/gaas-fet-10ghz.dat mine theirs
  mine=$("$bin/noisefit-report" "$file" --circle 1.5 --nf 0.3@45) || return 1
  theirs=$("$build/noisefit-report" "$file" --circle 1.5 --nf 0.3@45) || return 1
  same "$theirs" "$mine" "build tree" installed || return 1
  mine=$("$bin/noisefit-report" "$file" --json) || return 1
  python3 -c 'import json, sys; json.load(sys.stdin)' <<<"$mine" || return 1
  theirs=$("$build/noisefit-report" "$file" --json) || return 1
  same "$theirs" "$mine" "build tree --json" "installed --json" || return 1
  if ! mine=$(cd "$examples" && "$bin/noisefit" worked-example.dat <worked-example-session.txt); then
    echo "noisefit on the worked example: status not 0"
    return 1
  fi
  theirs=$(cd "$examples" && "$build/noisefit" worked-example.dat <worked-example-session.txt)
  same "$theirs" "$mine" "build tree dialogue" "installed dialogue" || return 1
  grep -q ' Nf(db)=  2.27' <<<"$mine" || { echo "the session shows no Nf(db)=  2.27"; return 1; }
}
check "the installed programs run (--version, the bundled examples)" \
  runs_installed "$prefix/bin" "$prefix/share/doc/noisefit/examples"

man_pages_render() { # man1 folder
  local page errors status=0
  for page in noisefit.1 noisefit-report.1; do
    cmp "$1/$page" "$build/man/$page" || status=1
    errors=$(man --warnings -l "$1/$page" 2>&1 >/dev/null) || status=1
    [ -z "$errors" ] || { printf '%s: %s\n' "$page" "$errors"; status=1; }
  done
  return $status
}
check "the installed manual pages render without warnings" man_pages_render "$prefix/share/man/man1"

# --- cpack -G DEB --------------------------------------------------------
builds_deb() {
  rm -f "$build"/package/noisefit_*.deb
  (cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; return 1; }
  local made
  made=$(cd "$build/package" && ls -- *.deb)
  same "$(basename "$deb")" "$made" expected "made by cpack"
}
check "cpack -G DEB builds $(basename "$deb")" builds_deb

field() { dpkg-deb -f "$deb" "$1" 2>/dev/null; }

control_fields() {
  local status=0 name want got
  for name in Package Version Architecture Section Priority; do
    case $name in
      Package) want=noisefit ;;
      Version) want=$version ;;
      Architecture) want=$arch ;;
      Section) want=electronics ;;
      Priority) want=optional ;;
    esac
    got=$(field "$name")
    [ "$got" == "$want" ] || { echo "$name: '$got', expected '$want'"; status=1; }
  done
  [[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
    { echo "Maintainer: '$(field Maintainer)' is not 'Name <address>'"; status=1; }
  local description synopsis
  description=$(field Description)
  synopsis=$(head -n 1 <<<"$description")
  if [ -z "$synopsis" ] || [ ${#synopsis} -gt 80 ]; then
    echo "Description: synopsis '$synopsis' empty or longer than 80 characters"
    status=1
  fi
  [ "$(tail -n +2 <<<"$description" | grep -c '^ [^ ]')" -ge 3 ] ||
    { echo "Description: no extended description of three or more lines"; status=1; }
  grep -q '^ Installed-Size: [1-9]' <(dpkg-deb -I "$deb") || { echo "no Installed-Size"; status=1; }
  return $status
}
check "control fields (dpkg-deb -I): Package, Version, Architecture, Maintainer, Section, Priority, Description" \
  control_fields

# "PACKAGE SONAME" for every shared library the binaries need (their NEEDED
# entries, resolved by the dynamic loader); PACKAGE is "?" when no installed
# Debian package holds the library.
library_packages() { # binaries...
  local soname path package candidate dynamic
  dynamic=$(readelf -d "$@") || return 1
  for soname in $(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort -u); do
    # A library as "soname => path"; the dynamic loader (needed by a module
    # that reaches thread-local storage) as its path alone.
    path=$(ldd "$@" | awk -v s="$soname" '$1 == s && $2 == "=>" { print $3; exit }
      { n = split($1, part, "/") } $1 ~ /^\// && part[n] == s { print $1; exit }')
    package=""
    [ -n "$path" ] || { printf '? %s\n' "$soname"; continue; }
    for candidate in "$path" "$(realpath -- "$path")" "${path#/usr}" "/usr$path"; do
      package=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
      [ -n "$package" ] && break
    done
    printf '%s %s\n' "${package:-?}" "$soname"
  done
}


contents() {
  local listing status=0
  listing=$(dpkg-deb -c "$deb") || return 1
  local files
  files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sed 's|^\./usr/||' | LC_ALL=C sort)
  same "$expected_files" "$files" expected "dpkg-deb -c under /usr" || status=1
  local outside
  outside=$(awk '{ print $6 }' <<<"$listing" | grep -v '^\./usr/' | grep -vx '\./')
  [ -z "$outside" ] || { echo "outside /usr: $outside"; status=1; }
  local wrong
  wrong=$(awk '$2 != "root/root" { print "owner " $2 ": " $6 }
               $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6 }
               $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 ": " $6 }
               $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6 }' <<<"$listing")
  [ -z "$wrong" ] || { echo "$wrong"; status=1; }
  return $status
}
check "contents (dpkg-deb -c): the expected files under /usr, root-owned, modes 755/644" contents

unpacks() {
  dpkg -x "$deb" "$root" || return 1
  same "$expected_files" "$(files_under "$root/usr")" expected "unpacked under /usr" || return 1
  local program description
  for program in noisefit noisefit-report; do
    description=$(file -b "$root/usr/bin/$program")
    [[ $description == ELF*", stripped"* ]] || { echo "$program: $description"; return 1; }
  done
  if [ -n "$module" ]; then
    description=$(file -b "$root/usr/$module")
    [[ $description == ELF*"shared object"*", stripped"* ]] ||
      { echo "$module: $description"; return 1; }
  fi
}
check "dpkg -x unpacks the package into a scratch root; the programs (and the Python module) are stripped ELF files" unpacks

dependencies() {
  local depends needed status=0 package soname
  dpkg-deb -I "$deb" >/dev/null || return 1
  depends=$(field Depends | tr ',|' '\n' | awk '{ print $1 }' | sed '/^$/d' | sort -u)
  local binaries=("$root/usr/bin/noisefit" "$root/usr/bin/noisefit-report")
  [ -z "$module" ] || binaries+=("$root/usr/$module")
  needed=$(library_packages "${binaries[@]}") || return 1
  while read -r package soname; do
    [ -n "$soname" ] || continue
    if [ "$package" == "?" ]; then
      echo "$soname: no Debian package holds it"
      status=1
    elif ! grep -qx -- "$package" <<<"$depends"; then
      echo "$soname is in $package, which Depends ($(field Depends)) does not name"
      status=1
    fi
  done <<<"$needed"
  # The Python module's interpreter and numpy.
  for package in $python_depends; do
    grep -qx -- "$package" <<<"$depends" ||
      { echo "Depends ($(field Depends)) does not name $package, which the Python module needs"; status=1; }
  done
  # Nothing beyond those.
  local extra
  extra=$(comm -23 <(printf '%s\n' "$depends") \
    <(printf '%s\n%s\n' "$(cut -d' ' -f1 <<<"$needed")" "$python_depends" | sed '/^$/d' | sort -u) |
    sed '/^$/d')
  [ -z "$extra" ] || { echo "Depends names packages no program needs: $extra"; status=1; }
  return $status
}
check "Depends names the package of every shared library the programs (and the Python module) need, python3 and python3-numpy for the module, and no other" dependencies

apt_accepts() {
  local log
  log=$(apt-get install --simulate -o Debug::NoLocking=1 "$deb" 2>&1) || { echo "$log"; return 1; }
  grep -q "^Inst noisefit ($version " <<<"$log" || { echo "$log"; return 1; }
}
check "apt-get install --simulate accepts the package (its Depends are met here)" apt_accepts

check "in the scratch root both programs run (--version, the bundled examples)" \
  runs_installed "$root/usr/bin" "$root/usr/share/doc/noisefit/examples"
check "the packaged manual pages render without warnings" man_pages_render "$root/usr/share/man/man1"

# Debian's python3 imports the packaged module (and nothing else of that
# name: it runs in the scratch folder with only the root's dist-packages
# added), and its fit of the bundled example is the build tree's.
python_imports() {
  PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c 'import noisefit' || return 1
  local code='import noisefit, sys
m = noisefit.read(sys.argv[1])
p = noisefit.fit(m.gamma_s, m.nf_db)
print(noisefit.__file__)
print(repr((p.nfmin_db, p.gamma_opt, p.rn_ohm, p.uncertainty.to_dict())))'
  local example=$root/usr/share/doc/noisefit/examples/gaas-fet-10ghz.dat mine theirs where
  mine=$(cd "$scratch" && PYTHONPATH=$root/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c "$code" "$example") || return 1
  where=$(head -n 1 <<<"$mine")
  [ "$where" == "$root/usr/lib/python3/dist-packages/noisefit/__init__.py" ] ||
    { echo "noisefit imported from $where"; return 1; }
  theirs=$(cd "$scratch" && PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c "$code" "$example") || return 1
  same "$(tail -n +2 <<<"$theirs")" "$(tail -n +2 <<<"$mine")" "build tree" "scratch root"
}
if [ -n "$module" ]; then
  check "in the scratch root Debian's python3 imports noisefit and fits the bundled example as the build tree" \
    python_imports
fi

completion_loads() {
  local registered
  registered=$(bash --norc --noprofile -c \
    'source "$1" && complete -p noisefit-report' check \
    "$root/usr/share/bash-completion/completions/noisefit-report") || return 1
  [[ $registered == *"-F _noisefit_report"* ]] || { echo "registered: $registered"; return 1; }
  cmp "$root/usr/share/bash-completion/completions/noisefit-report" completion/noisefit-report.bash
}
check "the packaged bash completion loads and registers noisefit-report" completion_loads

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
