#!/usr/bin/env bash
# Builds Corvane and exports the built-in animated clip to demo.png.
. "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
build/linux/corvane demo -o demo.png -y "$@"
