#!/bin/sh
# Runs a command with address-space randomization off where the kernel lets
# us: ThreadSanitizer's runtime cannot map its shadow memory under the high
# randomization of recent kernels.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  exec setarch "$(uname -m)" -R "$@"
fi
exec "$@"
