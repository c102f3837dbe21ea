#!/usr/bin/env bash
# Installs a built tree into scratch prefixes and checks what a user of the
# installed copy gets: the files, one version everywhere, the exported
# symbols, the man pages, both examples built against the installed copy
# alone (shared and static), and their samples against chiptoon-render's;
# then builds the Debian package and checks its contents, its programs
# run from an unpacked copy, and lintian.
#   tests/install/check-install.sh BUILD_DIR
# Prints one line per check; exits 1 when any fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(cd "${1:?usage: check-install.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
pass() { echo "  ok: $1"; }
fail() { echo "  FAILED: $1" >&2; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@" >"$scratch/check.log" 2>&1; then pass "$what"; else cat "$scratch/check.log" >&2; fail "$what"; fi
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
libdir=$(sed -n 's/^libdir=\${prefix}\///p' "$build/chiptoon.pc")
docdir=$prefix/share/doc/chiptoon
demo=$docdir/chiptoon-demo.ym
version=$("$prefix/bin/chiptoon-render" --version | awk '{print $2}')
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig PKG_CONFIG_PATH=

echo "== installed files (prefix $prefix)"
for file in bin/chiptoon bin/chiptoon-render include/chiptoon/songHandle.h \
    "$libdir/libchiptoon.so" "$libdir/libchiptoon.so.${version%%.*}" "$libdir/libchiptoon.a" \
    "$libdir/pkgconfig/chiptoon.pc" "$libdir/cmake/chiptoon/chiptoonConfig.cmake" \
    "$libdir/cmake/chiptoon/chiptoonConfigVersion.cmake" share/man/man1/chiptoon.1.gz \
    share/man/man1/chiptoon-render.1.gz share/doc/chiptoon/README.md share/doc/chiptoon/LICENSE \
    share/doc/chiptoon/chiptoon-demo.ym; do
  [ -e "$prefix/$file" ] || fail "missing after install: $file"
done
pass "every file is in place"
check "the installed files name neither the source nor the build tree" \
  bash -c "! grep -rlI -e '$root' -e '$build' '$prefix'"
check "DESTDIR puts the same files below it" bash -c \
  "DESTDIR='$scratch/destdir' cmake --install '$build' --prefix /opt/ct >/dev/null &&
   [ -x '$scratch/destdir/opt/ct/bin/chiptoon' ] && [ -e '$scratch/destdir/opt/ct/$libdir/libchiptoon.so.${version%%.*}' ] &&
   [ ! -e /opt/ct ]"
check "without an argument the installed player prints its usage" bash -c \
  "'$prefix/bin/chiptoon' | grep -q '^Usage: chiptoon '; [ \${PIPESTATUS[0]} -eq 255 ]"
check "the installed player's --version gives the same version" \
  test "$("$prefix/bin/chiptoon" --version)" = "chiptoon $version"

echo "== one version number ($version)"
soname=$(readelf -d "$prefix/$libdir/libchiptoon.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
check "SONAME libchiptoon.so.${version%%.*} ($soname)" test "$soname" = "libchiptoon.so.${version%%.*}"
check "pkg-config --modversion" test "$(pkg-config --modversion chiptoon)" = "$version"
check "the CMake package's version" grep -q "PACKAGE_VERSION \"$version\"" \
  "$prefix/$libdir/cmake/chiptoon/chiptoonConfigVersion.cmake"

echo "== exported symbols"
# The handle functions, as the interface promises them: the installed
# header must declare exactly these and the library export exactly these.
printf '%s\n' songCreate songDestroy songLoadFile songLoadMemory songRender songSetLoopMode \
  songGetLastError songReadRegister songGetInfo songPlay songPause songStop songIsSeekable \
  songGetPosition songSeek songCanSeek songGetTrackCount songSelectTrack songGetMetadata \
  songGetTrack songGetTrackDurationMs songTraceWrites songTakeWrites songRenderStereo songSetMachine \
  songSetPanning songGetTrackName \
  | sort >"$scratch/promised"
sed -n 's/^CHIPTOON_API [^(]*[ *]\(song[A-Za-z]*\)(.*/\1/p' "$prefix/include/chiptoon/songHandle.h" \
  | sort >"$scratch/declared"
nm -D --defined-only "$prefix/$libdir/libchiptoon.so" | awk '{print $3}' | sed 's/@.*//' \
  | sort >"$scratch/exported"
check "the header declares exactly the $(wc -l <"$scratch/promised") handle functions" \
  diff "$scratch/promised" "$scratch/declared"
check "the library exports exactly them" diff "$scratch/promised" "$scratch/exported"

echo "== man pages"
for page in "$root"/man/*.1 "$prefix"/share/man/man1/*.1.gz; do
  check "man --warnings -l $(basename "$page")" bash -c \
    "MANWIDTH=80 man --warnings -l '$page' 2>'$scratch/man.err' >'$scratch/man.out' &&
     [ ! -s '$scratch/man.err' ] || { cat '$scratch/man.err'; false; }
     grep -q 'EXIT STATUS' '$scratch/man.out'"
done

echo "== the examples, against the installed copy only"
# Copies outside the source tree, so that no relative path reaches it.
cp -r "$docdir/examples" "$scratch/examples"
cd "$scratch/examples"
seconds=3
"$prefix/bin/chiptoon-render" --loop --seconds $seconds "$demo" - | head -c $((seconds * 44100 * 2)) >expected-looped.raw
"$prefix/bin/chiptoon-render" --seconds 1 "$demo" - | head -c $((44100 * 2)) >expected-first-second.raw
cflags=(-std=c99 -Wall -Wextra -pedantic -Werror)
check "the header compiles alone as C and C++" bash -c \
  "printf '#include <chiptoon/songHandle.h>\nint main(void) { return songCreate() == 0; }\n' >header.c &&
   cc ${cflags[*]} header.c \$(pkg-config --cflags --libs chiptoon) -o header-c &&
   c++ -std=c++11 -Wall -Wextra -pedantic -Werror -x c++ header.c \$(pkg-config --cflags --libs chiptoon) -o header-cxx"
check "C example, shared, with pkg-config" bash -c \
  "cc ${cflags[*]} render-seconds.c \$(pkg-config --cflags --libs chiptoon) -o render-shared &&
   readelf -d render-shared | grep -q 'NEEDED.*\[$soname\]' &&
   LD_LIBRARY_PATH='$prefix/$libdir' ./render-shared '$demo' $seconds >shared.raw && cmp shared.raw expected-looped.raw"
check "C example, static, with pkg-config --static" bash -c \
  "cc ${cflags[*]} -static render-seconds.c \$(pkg-config --static --cflags --libs chiptoon) -o render-static &&
   ! readelf -d render-static 2>/dev/null | grep -q NEEDED &&
   ./render-static '$demo' $seconds >static.raw && cmp static.raw expected-looped.raw"
for link in shared static; do
  if [ $link = shared ]; then flags=(); libs=$(pkg-config --libs chiptoon); else flags=(-static); libs=$(pkg-config --static --libs chiptoon); fi
  check "the grown handle functions ($link): seeking, tracks, named texts" bash -c \
    "cc ${cflags[*]} ${flags[*]} '$root/tests/install/handle-functions.c' \$(pkg-config --cflags chiptoon) $libs -o handle-$link &&
     LD_LIBRARY_PATH='$prefix/$libdir' ./handle-$link '$demo'"
done
for target in chiptoon chiptoon_static; do
  mkdir -p "consumer-$target"
  sed "s/chiptoon::chiptoon)/chiptoon::$target)/" cmake-consumer/CMakeLists.txt >"consumer-$target/CMakeLists.txt"
  cp cmake-consumer/song-info.c "consumer-$target/"
  check "CMake example with find_package(chiptoon 0.1), chiptoon::$target" bash -c \
    "cmake -S consumer-$target -B build-$target -DCMAKE_PREFIX_PATH='$prefix' >/dev/null &&
     cmake --build build-$target >/dev/null && ./build-$target/song-info '$demo' $target.raw >info.txt &&
     grep -q 'Circuit Sunrise' info.txt && cmp $target.raw expected-first-second.raw &&
     { readelf -d build-$target/song-info | grep -q 'NEEDED.*libchiptoon'; [ \$? -eq \$([ $target = chiptoon ] && echo 0 || echo 1) ]; }"
done
check "find_package refuses a version the package does not have" bash -c \
  "sed 's/find_package(chiptoon 0.1 REQUIRED)/find_package(chiptoon 1.0 REQUIRED)/' cmake-consumer/CMakeLists.txt >cl &&
   mkdir -p wrong && mv cl wrong/CMakeLists.txt && cp cmake-consumer/song-info.c wrong/ &&
   ! cmake -S wrong -B wrong-build -DCMAKE_PREFIX_PATH='$prefix' >/dev/null 2>&1"
cd "$root"

echo "== Debian package"
if ./package.sh >"$scratch/package.log" 2>&1; then
  deb=$(ls build-package/chiptoon_"$version"_*.deb)
  pass "package.sh made $deb"
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/deb-files"
  for file in /usr/bin/chiptoon /usr/bin/chiptoon-render /usr/include/chiptoon/songHandle.h \
      /usr/share/man/man1/chiptoon.1.gz /usr/share/man/man1/chiptoon-render.1.gz \
      /usr/share/doc/chiptoon/copyright /usr/share/doc/chiptoon/changelog.gz; do
    grep -qx "$file" "$scratch/deb-files" || fail "the package lacks $file"
  done
  for pattern in '/usr/lib/[^/]*/libchiptoon\.so\.'"${version%%.*}"' -> ' '/usr/lib/[^/]*/libchiptoon\.so -> ' \
      '/usr/lib/[^/]*/pkgconfig/chiptoon\.pc$'; do
    dpkg-deb -c "$deb" | sed 's|\./|/|' | grep -q "$pattern" || fail "the package lacks $pattern"
  done
  pass "its file list"
  dpkg-deb -f "$deb" Depends | grep -q libasound2 && pass "computed dependencies: $(dpkg-deb -f "$deb" Depends)" \
    || fail "no computed dependencies"
  unpacked=$scratch/unpacked
  dpkg-deb -x "$deb" "$unpacked"
  check "the unpacked programs run" bash -c \
    "'$unpacked/usr/bin/chiptoon-render' --version | grep -qx 'chiptoon-render $version' &&
     '$unpacked/usr/bin/chiptoon-render' --seconds 1 '$unpacked/usr/share/doc/chiptoon/chiptoon-demo.ym' - |
       head -c 88200 | cmp - '$scratch/examples/expected-first-second.raw' &&
     { '$unpacked/usr/bin/chiptoon' | grep -q '^Usage: chiptoon '; }"
  if command -v lintian >/dev/null 2>&1; then
    lintian "$deb" >"$scratch/lintian.log" 2>&1
    grep '^W:' "$scratch/lintian.log" | sed 's/^/  lintian warning: /'
    if grep -q '^E:' "$scratch/lintian.log"; then
      grep '^E:' "$scratch/lintian.log" >&2
      fail "lintian reports errors"
    else
      pass "lintian: no error"
    fi
  else
    echo "  skipped: lintian is not installed"
  fi
else
  cat "$scratch/package.log" >&2
  fail "package.sh"
fi

if [ $failures -ne 0 ]; then
  echo "check-install.sh: $failures checks failed" >&2
  exit 1
fi
echo "check-install.sh: all passed"
