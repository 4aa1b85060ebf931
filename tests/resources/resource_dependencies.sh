#!/usr/bin/env bash
# An incremental build picks up changed resources: in the build graph, every icon and text
# that is embedded in the program is an input of the step that generates the embedded data,
# and the factory kit is made again whenever its generator program changes.
# Usage: resource_dependencies.sh NINJA BUILD_DIR SOURCE_DIR
set -u
ninja=${1:?usage: resource_dependencies.sh NINJA BUILD_DIR SOURCE_DIR}
build=${2:?usage: resource_dependencies.sh NINJA BUILD_DIR SOURCE_DIR}
source=${3:?usage: resource_dependencies.sh NINJA BUILD_DIR SOURCE_DIR}
build=$(cd "$build" && pwd) || exit 1
failures=0

# inputs OUTPUT: the explicit inputs of the build step that makes OUTPUT, one a line.
inputs() {
    "$ninja" -C "$build" -t query "$1" |
        awk '/^  input:/ { reading = 1; next } /^  [a-z]+:/ { reading = 0 } reading && !/^    \|/ { sub(/^ +/, ""); print }'
}

embedded="juce_binarydata_KorvelIcons/JuceLibraryCode/BinaryData1.cpp"
embedded_inputs=$(inputs "$embedded") || { echo "FAIL: no build step makes $embedded"; exit 1; }
shopt -s nullglob
resources=("$source"/resources/icons/*.svg "$source"/resources/texts/*)
((${#resources[@]} > 0)) || { echo "FAIL: no resources under $source/resources"; exit 1; }
for resource in "${resources[@]}"; do
    if ! grep -qxF "$resource" <<<"$embedded_inputs"; then
        echo "FAIL: a change to $resource would not regenerate the embedded data"
        failures=$((failures + 1))
    fi
done

kit=$(find "$build" -path '*/share/korvel/Factory Kits/Vodoz 808.korvel' -print -quit)
[[ -n "$kit" ]] || { echo "FAIL: no factory kit under $build"; exit 1; }
kit_inputs=$(inputs "$kit") || { echo "FAIL: no build step makes $kit"; exit 1; }
if ! grep -qx 'resources/korvel_factory_kit' <<<"$kit_inputs"; then
    echo "FAIL: the factory kit is not made again when its generator changes (inputs: $kit_inputs)"
    failures=$((failures + 1))
fi

((failures == 0)) && echo "ok: ${#resources[@]} embedded resources and the factory kit rebuild when changed"
exit $((failures > 0))
