#!/usr/bin/env bash
# The main job: builds everything, builds a demo package with pkgtool from the default (x86)
# loader stub and the demo engine, with an icon and version information of its own, and runs it under Wine on a
# virtual screen. Every window the run shows is saved as a screenshot under build/demo/ and
# answered with its default button; the first is the startup prompt, drawn with the themed
# common controls the loader's manifest asks for.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target pkgtool
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs" --target loader demo_engine hidden_station_launcher

demo=build/demo
mkdir -p "$demo"
rm -f "$demo"/*.png
python3 src/loader/resources/make_icon.py "$demo/demo.ico" --tile 170,40,110
build/host/tools/pkgtool build --stub build/windows-x86/bin/loader.exe \
  --engine build/windows-x86/bin/demo_engine.exe --app-name "Demo Application" \
  --messages messages/default.txt --icon "$demo/demo.ico" --version 2.1.0.7 \
  --company "Demo Company" --copyright "(c) 2026 Demo Company" -o "$demo/demo-setup.exe"
build/host/tools/pkgtool verify "$demo/demo-setup.exe"
build/host/tools/pkgtool inspect "$demo/demo-setup.exe" | sed -n '/^  icon /,/^checks:/p' | grep -v '^checks:'

# shellcheck source=headless-wine.sh
. scripts/headless-wine.sh
headless_wine "$demo/wineprefix"

echo "Running $demo/demo-setup.exe under Wine..."
"$(wine_for "$demo/demo-setup.exe")" "$demo/demo-setup.exe" /example "with blanks" &
run=$!
shots=()
seen=" "
deadline=$((SECONDS + 120))
while kill -0 "$run" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
    case "$seen" in *" $id "*) continue ;; esac
    seen="$seen$id "
    sleep 0.7 # let the window paint itself
    shot="$demo/window-$(( ${#shots[@]} + 1 )).png"
    import -window "$id" "$shot" 2>/dev/null && shots+=("$shot")
    xdotool key Return
  done
  sleep 0.3
done
if kill -0 "$run" 2>/dev/null; then
  kill "$run"
  echo "The run did not end within two minutes." >&2
  exit 1
fi
wait "$run" && status=0 || status=$?
echo "The loader exited with code $status."
if [ ${#shots[@]} -eq 0 ]; then
  echo "No window was captured." >&2
  exit 1
fi
cp "${shots[0]}" "$demo/prompt.png"
echo "Screenshots of the windows it showed (the first also as $demo/prompt.png):"
for shot in "${shots[@]}"; do echo "  $shot"; done
