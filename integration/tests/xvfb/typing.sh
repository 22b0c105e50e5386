# Typing text on a virtual X display; sourced, not run, by the part inside the display.
# type_text DELAY TEXT: types TEXT with xdotool into the window with the focus, DELAY ms between keys.
#   xdotool types a character the keymap lacks by binding it to a spare key for that one press and
#   unbinding it right after; a client that reads the press late (a busy machine) looks the key up when
#   it is bound to nothing again and loses the character. So each such character of TEXT first gets a
#   spare key of its own for the rest of the display's life (xkbcomp, which the X server itself needs),
#   and xdotool, finding it in the keymap, presses that key as it is.
# bind_characters TEXT: only that binding; fails when a character cannot be bound.

bind_characters() {
  local keymap names code keysym name added=()
  keymap=$(mktemp)
  xkbcomp -xkb "$DISPLAY" "$keymap" 2>/dev/null || { rm -f "$keymap"; echo "cannot read the keymap" >&2; return 1; }
  # Key names the keycodes section defines and the symbols section leaves without symbols, highest first.
  names=$(awk '
    /^xkb_keycodes/ { section = "codes" } /^xkb_symbols/ { section = "symbols" } /^};/ { section = "" }
    section == "codes" && match($0, /^[ \t]*<[A-Za-z0-9+-]+>[ \t]*=[ \t]*[0-9]+;/) {
      split(substr($0, RSTART, RLENGTH), part, /[ \t=;]+/); code[part[2]] = part[3] + 0
    }
    section == "symbols" && match($0, /key[ \t]+<[A-Za-z0-9+-]+>/) {
      split(substr($0, RSTART, RLENGTH), part, /[ \t]+/); used[part[2]] = 1
    }
    END { for (n in code) if (!(n in used) && code[n] > 8) print code[n], n }' "$keymap" | sort -rn | cut -d' ' -f2)
  # The text's characters outside ASCII as keysym names (U4F60 for U+4F60).
  for code in $(printf '%s' "$1" | iconv -f UTF-8 -t UTF-32LE | od -An -v -tx4 --endian=little); do
    [ $((16#$code)) -ge 128 ] || continue
    keysym=$(printf 'U%04X' $((16#$code)))
    grep -qw -- "$keysym" "$keymap" && continue
    name=$(echo "$names" | sed -n "$((${#added[@]} + 1))p")
    [ -n "$name" ] || { rm -f "$keymap"; echo "no spare key left for $keysym" >&2; return 1; }
    # Added as the symbols section's last line.
    awk -v line="    key $name { [ $keysym ] };" '
      /^xkb_symbols/ { inside = 1 } inside && /^};/ { print line; inside = 0 } { print }' "$keymap" > "$keymap.new"
    mv "$keymap.new" "$keymap"
    added+=("$keysym")
  done
  if [ "${#added[@]}" -gt 0 ]; then
    xkbcomp "$keymap" "$DISPLAY" 2>/dev/null || { rm -f "$keymap"; echo "cannot load the keymap" >&2; return 1; }
    # The server's keymap as it is now holds every new key.
    xkbcomp -xkb "$DISPLAY" "$keymap" 2>/dev/null
    for keysym in "${added[@]}"; do
      grep -qw -- "$keysym" "$keymap" || { rm -f "$keymap"; echo "the keymap did not take $keysym" >&2; return 1; }
    done
  fi
  rm -f "$keymap"
}

type_text() {
  bind_characters "$2" || return 1
  xdotool type --delay "$1" "$2"
}
