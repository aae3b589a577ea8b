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
