#!/usr/bin/env bash
# Builds the Debian package chiptoon_VERSION_ARCH.deb into build-package/:
# a Release build for the /usr prefix with Debian's hardening flags, packed
# by CPack (dependencies from dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh cmake make g++ pkg-config libncurses-dev libasound2-dev \
  dpkg-dev fakeroot file gzip

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/chiptoon_*.deb
