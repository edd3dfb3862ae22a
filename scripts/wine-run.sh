#!/usr/bin/env bash
# Runs a Windows program in the project's Wine prefix: the test emulator.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
palvorin_wine_prefix
exec wine "$@"
