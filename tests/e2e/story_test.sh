#!/usr/bin/env bash
# End to end: plays the two-game story (examples/demo_game/story.sh) with the demo game's
# processes against the sample server, and checks the callback records of every step, the
# tracking hit of the view, the opened click link and the one shared cross-promotion id.
#
# Environment: DEMO_GAME, SAMPLE_SERVER (the programs) and STORY_SCRIPT (story.sh).
set -euo pipefail
: "${STORY_SCRIPT:?}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
records="$work/records.txt"

if ! STORY_RECORDS="$records" bash "$STORY_SCRIPT" >"$work/story.out" 2>&1; then
  cat "$work/story.out"
  echo "FAIL: the story did not run to its end"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# Every update carries one cross-promotion id, the same in both games.
ids="$(sed -n 's/.* xpromoId=\([^ ]*\).*/\1/p' "$records" | sort -u)"
[ "$(printf '%s\n' "$ids" | grep -c .)" -eq 1 ] || fail "more than one cross-promotion id: $ids"
[ -n "$ids" ] && [ "$ids" != "-" ] || fail "no cross-promotion id in the updates"

# The records with the id replaced, so that the steps compare as texts.
sed "s/ xpromoId=[^ ]*/ xpromoId=ID/" "$records" >"$work/plain.txt"

# Lines $1..$2 of the records must be the text $3.
expect_lines() {
  local got
  got="$(sed -n "$1,$2p" "$work/plain.txt")"
  [ "$got" = "$3" ] || fail "$4
--- expected
$3
--- got
$got"
}

# Steps 1 and 2, game A: not started, seen, started by the click.
expect_lines 1 3 "game 42: onInitialized xpromoId=ID default=101:0,102:0 home=101:0
game 42: onDataLoaded xpromoId=ID default=101:0,102:0 home=101:0
game 42: onDataLoaded xpromoId=ID default=101:1,102:0 home=101:1" "game A's first run"
# Step 3, game B: its own wall (A was installed before any start).
expect_lines 4 4 "game 101: onInitialized xpromoId=ID default=42:4,102:0" "game B's run"
# Step 4, game A again: completed on start, told so once, then claimed.
expect_lines 5 5 "game 42: onInitialized xpromoId=ID default=101:2,102:0 home=101:2" \
  "game A's second start"
# The order of these two is the engine's to choose.
got67="$(sed -n 6,7p "$work/plain.txt" | sort)"
want67="$(printf '%s\n' "game 42: onComplete gameId=101 placement=default" \
  "game 42: onDataLoaded xpromoId=ID default=101:2,102:0 home=101:2" | sort)"
[ "$got67" = "$want67" ] || fail "game A's completion notice and update: got
$got67"
expect_lines 8 8 "game 42: onDataLoaded xpromoId=ID default=101:3,102:0 home=101:3" "game A's claim"
[ "$(wc -l <"$work/plain.txt")" -eq 8 ] || fail "expected 8 callback records, got $(wc -l <"$work/plain.txt")"

# The view's tracking hit reached the server, and the click's link was opened, enriched.
grep -q '^server: tracking hit GET /track/view?game=101&c=wall-default$' "$work/story.out" ||
  fail "no tracking hit of the view in the server's log"
grep -q '^device: opened https://.*/track/click?game=101&c=wall-default$' "$work/story.out" ||
  fail "the enriched click link was not opened"
grep -q '^Both games share one cross-promotion id.$' "$work/story.out" ||
  fail "the story did not end with one shared cross-promotion id"

if [ "$failures" -ne 0 ]; then
  echo "--- story output"
  cat "$work/story.out"
  exit 1
fi
echo "the two-game story ran as expected"
