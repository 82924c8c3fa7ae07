#!/usr/bin/env bash
# What the trackmap tests need beyond the build: a real SVG renderer, rsvg-convert.
# Called from .ci/run before the build; harmless where the renderer is already installed.
set -euo pipefail
command -v rsvg-convert >/dev/null && exit 0
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq librsvg2-bin
