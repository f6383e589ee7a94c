#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a scratch prefix, the prefix moved elsewhere as a whole: the moved
# programs still find their resources there, and nothing of the build tree.
#   install_test.sh BUILD_DIR SOURCE_DIR STORED_SAMPLES_TOOL
set -euo pipefail
build=$1 source=$2 tool=$3
. "$(dirname "$0")/window_samples.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/first" >"$scratch/install.log"
mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved

for f in bin/pencilvane bin/pencilvane-cli; do
    [ -x "$prefix/$f" ] || { echo "FAIL: $f is missing from the install" >&2; exit 1; }
done
if [ -e "$prefix/bin/Samples" ] || [ ! -d "$prefix/share/pencilvane/Samples" ]; then
    echo "FAIL: the samples are not in share/pencilvane alone" >&2
    ls -R "$prefix" >&2
    exit 1
fi

window_samples "$prefix/bin/pencilvane" "$tool" >"$scratch/stored"
expect_samples "$scratch/stored" "$prefix/share/pencilvane/Samples" "$source/resources/Samples"
echo "the moved install's window stored $(wc -l <"$scratch/stored") samples from $prefix/share/pencilvane/Samples"
