#!/usr/bin/env bash
# Checks the LV2 bundle's metadata the way LV2 hosts read it: lilv (lv2info)
# finds an instrument with sixteen stereo outputs and a MIDI input; the Turtle
# parses and passes sord_validate apart from the wrapper's known nits; the
# 192 parameters are declared in host order with the processor's names.
#
#   lv2_metadata.sh PLUGIN_DIR                 the checks above
#   lv2_metadata.sh PLUGIN_DIR --unique-uris   every parameter has its own URI
#
# PLUGIN_DIR holds LV2/Korvel.lv2.
source "$(dirname "$0")/lib.sh"

uri="https://korvel.audio/plugins/korvel"
bundle="${1:?usage: lv2_metadata.sh PLUGIN_DIR [--unique-uris]}/LV2/Korvel.lv2"
mode=${2:-}
[[ -f "$bundle/manifest.ttl" ]] || fail "no LV2 bundle at $bundle"
need_tools lv2info serdi sord_validate lv2_validate

make_tmpdir work

rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
rdfs="http://www.w3.org/2000/01/rdf-schema#"
lv2="http://lv2plug.in/ns/lv2core#"
patch="http://lv2plug.in/ns/ext/patch#"

# serdi streams the triples in document order and keeps repeated statements,
# which is what the order and duplicate checks need (sord would sort and merge).
for ttl in "$bundle"/*.ttl; do
    serdi -q -i turtle -o ntriples "file://$ttl" >"$work/$(basename "$ttl" .ttl).nt" ||
        fail "$(basename "$ttl") does not parse as Turtle"
done
ok "every .ttl file of the bundle parses"
nt="$work/dsp.nt"

# Parameter declarations in document order, as "URI<TAB>label".
awk -v type="<${rdf}type>" -v param="<${lv2}Parameter>" -v label="<${rdfs}label>" '
    $2 == type && $3 == param { subject = $1; next }
    $1 == subject && $2 == label {
        text = $0
        sub(/^[^"]*"/, "", text); sub(/" \.$/, "", text)
        print substr(subject, 2, length(subject) - 2) "\t" text
        subject = ""
    }' "$nt" >"$work/parameters.tsv"
cut -f1 "$work/parameters.tsv" >"$work/parameter-uris.txt"

if [[ "$mode" == --unique-uris ]]; then
    # A host addresses a parameter by its URI; parameters sharing one cannot be
    # told apart, and the plug-in maps that URI to only one of them.
    distinct=$(sort -u "$work/parameter-uris.txt" | wc -l)
    if ((distinct != 192)); then
        fail "only $distinct distinct parameter URIs for 192 parameters; shared URIs:
$(sort "$work/parameters.tsv" | awk -F'\t' '{ n[$1]++; l[$1] = l[$1] (n[$1] > 1 ? ", " : "") $2 }
    END { for (u in n) if (n[u] > 1) printf "  %s <- %s\n", u, l[u] }' | sort | head -12)"
    fi
    ok "192 distinct parameter URIs"
    exit 0
fi
[[ -z "$mode" ]] || fail "unknown option $mode"

# --- lilv's view ------------------------------------------------------------
LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2" timeout -s KILL 30 lv2info "$uri" >"$work/lv2info.txt" 2>"$work/lv2info.err" ||
    fail "lv2info cannot load $uri: $(cat "$work/lv2info.err")"
! grep -qi "error" "$work/lv2info.err" || fail "lilv reports errors: $(cat "$work/lv2info.err")"
ok "lilv loads the plug-in"

grep -qE "^\s*Name:\s+Korvel$" "$work/lv2info.txt" || fail "plug-in name is not Korvel"
grep -qE "^\s*Class:\s+Instrument Plugin$" "$work/lv2info.txt" ||
    fail "plug-in class is not Instrument: $(grep -m1 'Class:' "$work/lv2info.txt")"
ok "named Korvel, class Instrument Plugin"

# One record per port: its type URIs, symbol and group, joined on a line.
awk '/^\tPort [0-9]+:/ { if (port != "") print port; port = $2; next }
     port != "" && NF { port = port " " $NF }
     END { if (port != "") print port }' "$work/lv2info.txt" >"$work/ports.txt"
audio_out=$(grep -c "${lv2}AudioPort.*${lv2}OutputPort\|${lv2}OutputPort.*${lv2}AudioPort" "$work/ports.txt" || true)
audio_in=$(grep -c "${lv2}AudioPort.*${lv2}InputPort\|${lv2}InputPort.*${lv2}AudioPort" "$work/ports.txt" || true)
((audio_out == 32 && audio_in == 0)) || fail "expected 32 audio outputs and no audio inputs, got $audio_out and $audio_in"
groups=$(grep "${lv2}AudioPort" "$work/ports.txt" | grep -o "$uri:output_group_[0-9]*" | sort | uniq -c |
    awk '$1 == 2' | wc -l)
((groups == 16)) || fail "expected 16 stereo output groups of two ports, got $groups"
ok "32 audio outputs in 16 stereo groups, no audio inputs"

# The control input is an atom sequence port that takes MIDI events.
midi_in=$(awk -v type="<${rdf}type>" -v in_port="<${lv2}InputPort>" -v sym="<${lv2}symbol>" \
              -v supports="<http://lv2plug.in/ns/ext/atom#supports>" \
              -v midi="<http://lv2plug.in/ns/ext/midi#MidiEvent>" '
    $2 == type && $3 == in_port { input[$1] = 1 }
    $2 == supports && $3 == midi { takes_midi[$1] = 1 }
    END { for (p in input) if (p in takes_midi) n++; print n + 0 }' "$nt")
((midi_in == 1)) || fail "expected one input port supporting midi:MidiEvent, got $midi_in"
ok "one MIDI event input"

# --- validation against the installed LV2 vocabularies ----------------------
# The wrapper's generated Turtle has a few known nits that hosts ignore: port
# properties on parameters (toggled, enumeration), doap properties on a plugin
# not typed doap:Project, UI extension data typed loosely, and the unlabelled
# program state key. Any other kind of error fails.
lv2_validate "$bundle"/*.ttl >"$work/validate.txt" 2>&1 || true
grep "^error:" "$work/validate.txt" | sort | uniq -c >"$work/validate-errors.txt" || true
known_nits="Subject not in domain <${lv2}Port>|Subject not in domain <http://usefulinc.com/ns/doap#Project>"
known_nits+="|Object not in range <${lv2}ExtensionData>|Object not in range <${lv2}Feature>"
known_nits+="|Property <$uri:Program> has no label|Use of undefined property"
unexpected=$(grep -vE "$known_nits" "$work/validate-errors.txt" || true)
[[ -z "$unexpected" ]] || fail "sord_validate errors:
$unexpected"
undefined=$(grep -A2 "Use of undefined property" "$work/validate.txt" | grep -oE "<?https?://[^ >]*" |
    grep -v "^$uri" | sort -u || true)
[[ -z "$undefined" ]] || fail "undefined properties used: $undefined"
ok "sord_validate: no errors besides the wrapper's known nits ($(awk '{ n += $1 } END { print n + 0 }' "$work/validate-errors.txt") of those)"

# --- parameters -------------------------------------------------------------
count=$(wc -l <"$work/parameters.tsv")
((count == 192)) || fail "expected 192 lv2:Parameter declarations, got $count"
diff <(expected_parameter_names) <(cut -f2 "$work/parameters.tsv") >"$work/names.diff" ||
    fail "parameter names differ from host order (expected < > declared):
$(head -20 "$work/names.diff")"
ok "192 parameters, named '1: Volume' … '16: (reserved)' in host order"

# Each URI is made from the parameter id, whose name part survives escaping
# intact: the 7th (1: Pan) is a reserved0, the last a reserved5.
paste <(expected_parameter_ids) "$work/parameter-uris.txt" |
    awk -F'\t' '{ split($1, id, ":"); if (substr($2, length($2) - length(id[2]) + 1) != id[2]) print NR ": " $1 " -> " $2 }' \
        >"$work/id-mismatch.txt"
[[ ! -s "$work/id-mismatch.txt" ]] || fail "parameter URIs do not match their ids:
$(head "$work/id-mismatch.txt")"
ok "parameter URIs follow the ids (7th: $(sed -n 7p "$work/parameter-uris.txt"), last: $(tail -1 "$work/parameter-uris.txt"))"

awk -v plugin="<$uri>" -v writable="<${patch}writable>" '$1 == plugin && $2 == writable {
        print substr($3, 2, length($3) - 2) }' "$nt" >"$work/writable.txt"
cmp -s "$work/writable.txt" "$work/parameter-uris.txt" ||
    fail "patch:writable ($(wc -l <"$work/writable.txt") entries) does not list the declared parameters in order"
ok "patch:writable lists all 192 parameters in order"
