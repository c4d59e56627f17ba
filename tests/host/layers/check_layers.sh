#!/usr/bin/env bash
# Includes point one way: platform <- core <- features (commands, plugin_server) <- app.
# Prints every include that points upward and fails when there is one.
set -uo pipefail
src=${1:?usage: check_layers.sh SOURCE_DIR}/src

found=0
# forbid FOLDER LAYER... : no file under src/FOLDER includes a header of a LAYER.
forbid() {
  local folder=$1; shift
  local layers
  layers=$(IFS='|'; echo "$*")
  if grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](\.\./)*($layers)/" "$src/$folder"; then
    found=1
  fi
}

forbid commands app
forbid plugin_server app
forbid core app commands plugin_server
forbid platform app core commands plugin_server

[ "$found" -eq 0 ] && echo "layers: every include points down" || echo "layers: the includes above point up"
exit "$found"
