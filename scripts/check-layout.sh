#!/usr/bin/env bash
# Fails when an include in src/ points up or sideways: each folder may
# include only itself and the folders listed for it below.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
    [foundation]="foundation"
    [deflate]="deflate foundation"
    [zip]="zip foundation"
    [gzip]="gzip foundation"
    [png]="png foundation"
    [jpeg]="jpeg foundation"
    [config]="config foundation"
    [formats]="formats zip config foundation"
    [intake]="intake config foundation"
    [candidates]="candidates config zip deflate foundation"
    [streams]="streams candidates config zip gzip png deflate foundation"
    [deep]="deep streams candidates formats config zip gzip png jpeg deflate foundation"
    [worker]="worker deep streams candidates jpeg formats intake config zip gzip png deflate foundation"
    [cli]="cli worker deep streams candidates jpeg formats intake config zip gzip png deflate foundation"
    [ui]="ui worker deep streams candidates jpeg formats intake config zip gzip png deflate foundation"
)

status=0
for folder in */; do
    folder="${folder%/}"
    if [[ -z "${allowed[$folder]+set}" ]]; then
        echo "check-layout: src/$folder/ has no place in the layout (add it to scripts/check-layout.sh)"
        status=1
        continue
    fi
    while IFS=: read -r file line target; do
        [[ " ${allowed[$folder]} " == *" $target "* ]] && continue
        echo "check-layout: src/$file:$line includes $target/ (allowed for $folder/: ${allowed[$folder]})"
        status=1
    done < <(grep -rnoE '^#include "[a-z_]+/' "$folder" | sed -E 's|#include "([a-z_]+)/$|\1|')
done
exit $status
