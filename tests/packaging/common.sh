# Sourced by the packaging checks. Arguments: CMAKE BUILD_DIR SOURCE_DIR [CPACK].
set -euo pipefail

cmake=$1
build_dir=$2
source_dir=$3
expected_files=$source_dir/tests/packaging/installed-files.txt
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# Installs the build under PREFIX into a fresh staging directory and prints its path.
stage_install()
{
    local prefix=$1
    local stage=$scratch/stage
    DESTDIR=$stage "$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null
    echo "$stage"
}

# Fails unless the paths on stdin, one a line, are exactly the expected files under PREFIX.
expect_files()
{
    local prefix=$1
    diff -u --label expected --label installed \
        <(sed "s|^|${prefix%/}/|" "$expected_files" | sort) <(sort) \
        || fail "the installed files differ from $expected_files"
}
