#!/usr/bin/env bash
# Builds the Debian packages biaobai (the window) and biaobai-service (the
# picture service) and leaves them in build/:
#   build/biaobai_<version>_<arch>.deb, build/biaobai-service_<version>_<arch>.deb
# Install them with: sudo apt install ./build/biaobai_*.deb ./build/biaobai-service_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

# What building needs and Debian's packaging tools, none of the tests' tools.
tools/install-deps.sh package

# Debian's hardening flags (fortified functions, stack protector, full RELRO, PIE).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

# The optimisation level comes from those flags too (-O2), as in Debian's own builds.
cmake --preset package -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
      -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset package --target biaobai biaobai-service biaobai_package_data
rm -f build/biaobai_*.deb build/biaobai-service_*.deb
(cd build/package && cpack -G DEB)
cp build/package/biaobai_*.deb build/package/biaobai-service_*.deb build/
ls -1 build/*.deb
