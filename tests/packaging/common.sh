# Shared by the packaging tests (sourced).
# need TOOL...: skips the test (status 77) when a tool is missing, but fails
# in CI, where tests/packaging/install-deps.sh has installed them.
need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      if [ -n "${CI:-}" ]; then
        echo "FAIL: $tool is missing (tests/packaging/install-deps.sh installs it)"
        exit 1
      fi
      echo "SKIP: $tool is missing (sh tests/packaging/install-deps.sh, as root, installs it)"
      exit 77
    fi
  done
}

fail() {
  echo "FAIL: $*"
  exit 1
}

# A fresh scratch folder in $1 (removed first).
scratch() {
  rm -rf "$1"
  mkdir -p "$1"
}

# packages_and_next DEB_DIR OUT VERSION: each package of VERSION in DEB_DIR
# as OUT/new/PACKAGE.deb, and the same one version higher, as an upgrade
# would bring it (vantor-web's dependency on its own version of vantor
# moved along), as OUT/next/PACKAGE.deb; sets packages to their names.
packages_and_next() {
  mkdir -p "$2/new" "$2/next"
  for package in vantor vantor-web vantor-tools vantor-player vantor-dos; do
    deb=$(find "$1" -maxdepth 1 -name "${package}_$3_*.deb" | head -1)
    # vantor-dos and vantor-player are not made by every build (a cross build).
    [ -n "$deb" ] || { case $package in vantor-dos|vantor-player) continue ;; esac; fail "no ${package}_$3_*.deb in $1"; }
    cp "$deb" "$2/new/$package.deb"
    dpkg-deb -R "$deb" "$2/next/$package"
    sed -i -e "s/^Version: .*/Version: $3+1/" -e "s/(= $3)/(= $3+1)/g" "$2/next/$package/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$2/next/$package" "$2/next/$package.deb" >/dev/null || fail "repacking $package $3+1"
  done
  packages=$(cd "$2/new" && ls | sed 's/\.deb$//' | tr '\n' ' ')
}

# Where the packages put their units: this Debian release's folder, as
# debian/rules takes it.
unit_dir() {
  pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || fail "pkg-config names no systemdsystemunitdir (systemd.pc)"
}
